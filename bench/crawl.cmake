# The crawl loop over a generated 10,000-page site served on loopback by a lean server of the
# bench's own, and over a documentation site served by nginx: pages per second, peak RSS, RSS per
# 1,000 rows and CPU seconds at two concurrency settings, and the ratio to wget.
if(TARGET quillon_crawl)
  add_executable(crawl_bench ${CMAKE_CURRENT_LIST_DIR}/crawl_bench.cc
                 ${CMAKE_CURRENT_LIST_DIR}/crawl_bench_server.cc
                 ${CMAKE_CURRENT_LIST_DIR}/crawl_bench_measure.cc
                 ${CMAKE_CURRENT_LIST_DIR}/crawl_bench_docs.cc)
  target_include_directories(crawl_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(crawl_bench PRIVATE quillon_crawl)
endif()
