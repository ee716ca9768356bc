# HTML parsing and selector queries over real documentation pages read at run time.
if(TARGET quillon_html)
  add_executable(html_parse_bench ${CMAKE_CURRENT_LIST_DIR}/html_parse_bench.cc)
  target_link_libraries(html_parse_bench PRIVATE quillon_html benchmark::benchmark)
endif()
