# Page analysis: pages per second through the readers and validators of core/analysis.
# Run as: page_analysis_bench <directory of .html files> [benchmark flags]
if(TARGET quillon_analysis)
  add_executable(page_analysis_bench ${CMAKE_CURRENT_LIST_DIR}/page_analysis_bench.cc)
  target_link_libraries(page_analysis_bench PRIVATE quillon_analysis benchmark::benchmark)
endif()
