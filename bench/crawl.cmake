# The crawler beside wget2 on a generated 20,001-page site and on Debian's python3-doc HTML served
# by nginx: wall time, pages/s, CPU seconds, peak RSS and bytes per URL of crawl_site and of a
# background job, on all cores and pinned to two. Run as: crawl_bench [documentation folder]
if(TARGET quillon_crawl)
  add_executable(crawl_bench ${CMAKE_CURRENT_LIST_DIR}/crawl_bench.cc
                 ${CMAKE_CURRENT_LIST_DIR}/crawl_bench_server.cc
                 ${CMAKE_CURRENT_LIST_DIR}/crawl_bench_measure.cc
                 ${CMAKE_CURRENT_LIST_DIR}/crawl_bench_tools.cc)
  target_include_directories(crawl_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(crawl_bench PRIVATE quillon_crawl)
endif()
