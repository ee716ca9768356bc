add_executable(records_bench ${CMAKE_CURRENT_LIST_DIR}/records_bench.cc)
target_link_libraries(records_bench PRIVATE quillon_records quillon_json benchmark::benchmark)
