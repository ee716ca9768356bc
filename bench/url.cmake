# URL parse rate on the links of a typical page: absolute, relative and query rebuilding.
if(TARGET quillon_url)
  add_executable(url_parse_bench ${CMAKE_CURRENT_LIST_DIR}/url_parse_bench.cc)
  target_link_libraries(url_parse_bench PRIVATE quillon_url benchmark::benchmark_main)
endif()
