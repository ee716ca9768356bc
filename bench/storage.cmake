# Stored crawls: save_crawl for 10k and 50k rows, and crawl table pages on a 100k-row crawl.
if(TARGET quillon_store AND TARGET quillon_analysis)
  add_executable(crawl_store_bench ${CMAKE_CURRENT_LIST_DIR}/crawl_store_bench.cc)
  target_link_libraries(crawl_store_bench PRIVATE quillon_store quillon_analysis
                        benchmark::benchmark)
endif()
