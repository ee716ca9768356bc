# URL normalisation, keys and robots decisions over the URLs and robots.txt bodies of the robots
# conformance data; the rule sources are compiled in so the figures need no other crawl code.
if(TARGET quillon_net AND TARGET quillon_regex AND TARGET quillon_url)
  find_package(nlohmann_json REQUIRED)
  add_executable(crawl_rules_bench ${CMAKE_CURRENT_LIST_DIR}/crawl_rules_bench.cc
                 ${PROJECT_SOURCE_DIR}/core/crawl/url_rules.cc ${PROJECT_SOURCE_DIR}/core/crawl/robots.cc)
  target_include_directories(crawl_rules_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(crawl_rules_bench PRIVATE quillon_net quillon_regex quillon_url quillon_http
                        nlohmann_json::nlohmann_json benchmark::benchmark)
  target_compile_definitions(crawl_rules_bench PRIVATE
                             QUILLON_ROBOTS_CASES="${PROJECT_SOURCE_DIR}/tests/data/robots/cases.json")
endif()
