# HTTP client: batches of loopback requests per second, and body decoding by charset.
if(TARGET quillon_http)
  find_package(OpenSSL QUIET)
  if(OpenSSL_FOUND)
    add_executable(http_bench ${CMAKE_CURRENT_LIST_DIR}/http_bench.cc
                   ${PROJECT_SOURCE_DIR}/tests/http/test_server.cc)
    target_include_directories(http_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(http_bench PRIVATE quillon_http OpenSSL::SSL benchmark::benchmark_main)
  endif()
endif()
