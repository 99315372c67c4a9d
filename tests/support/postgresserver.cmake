# The private PostgreSQL server of a test or benchmark process, a library of
# its own so that benchmarks can link it without the tests' helpers (`make
# bench` configures without the tests). Include this file, then link
# tavrel_pgserver.
if(TARGET tavrel_pgserver)
  return()
endif()

add_library(tavrel_pgserver STATIC
  ${CMAKE_CURRENT_LIST_DIR}/postgresserver.h
  ${CMAKE_CURRENT_LIST_DIR}/postgresserver.cpp
)
target_link_libraries(tavrel_pgserver PUBLIC Qt5::Core)
target_include_directories(tavrel_pgserver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
