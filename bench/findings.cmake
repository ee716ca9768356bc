# Findings: rows per second through classification, the duplicate marks and the requirement
# checks.
if(TARGET quillon_analysis AND TARGET quillon_store)
  add_executable(classify_bench ${CMAKE_CURRENT_LIST_DIR}/classify_bench.cc)
  target_link_libraries(classify_bench PRIVATE quillon_analysis quillon_store benchmark::benchmark)
endif()
