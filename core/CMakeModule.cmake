# A core module is one static library of every .cc in its folder (or the files given), linked to
# the lower layers that exist so far.
function(quillon_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # Linked once every module has been added, so that a module may name one added after it.
  # DEFER evaluates its arguments when the call runs, so they are expanded here, now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL quillon_link_existing ${name} ${ARG_DEPS})")
endfunction()

function(quillon_link_existing name)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep} AND NOT dep STREQUAL name)
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

set(QUILLON_PLATFORM_LIBS quillon_base quillon_json quillon_runtime quillon_url quillon_regex
    quillon_html quillon_http)
