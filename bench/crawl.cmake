# The crawl loop over a generated 10,000-page site served on loopback: pages per second, peak
# RSS and CPU seconds at two concurrency settings.
if(TARGET quillon_analysis AND TARGET quillon_net)
  find_package(OpenSSL QUIET)
  if(OpenSSL_FOUND)
    set(crawl_bench_sources crawl_loop.cc client_pool.cc page_fetch.cc page_analysis.cc
        grammar.cc extraction_script.cc render_client.cc url_rules.cc crawl_settings.cc robots.cc sitemaps.cc)
    list(TRANSFORM crawl_bench_sources PREPEND ${PROJECT_SOURCE_DIR}/core/crawl/)
    add_executable(crawl_bench ${CMAKE_CURRENT_LIST_DIR}/crawl_bench.cc ${crawl_bench_sources}
                   ${PROJECT_SOURCE_DIR}/tests/http/test_server.cc)
    target_include_directories(crawl_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(crawl_bench PRIVATE quillon_analysis quillon_net quillon_records
                          quillon_html quillon_regex quillon_url quillon_http quillon_json
                          OpenSSL::SSL)
  endif()
endif()
