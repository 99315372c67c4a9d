# The layer check on a small tree (cmake/layers/): an include up a layer,
# beside on a layer, and down to a folder not used are each refused with their
# file, line and arrow; includes of the own folder, of a folder used, of no
# folder checked, and a commented-out one, pass.
#   cmake -DTAVREL_CHECK=<checklayers.cmake> -DTAVREL_FIXTURE=<tree> -P tst_checklayers.cmake

cmake_minimum_required(VERSION 3.16)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DTAVREL_SOURCE_DIR=${TAVREL_FIXTURE}
    -DTAVREL_LAYERS=core:0,storage:1:core,devicelink:2:storage,registry:3:core:storage,reports:3:storage
    -P ${TAVREL_CHECK}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree with includes it must refuse:\n${output}")
endif()

set(expected
  "storage/store.cpp:3: storage -> devicelink (\"devicelink/link.h\"): devicelink is on a layer above storage"
  "devicelink/link.h:2: devicelink -> core (\"core/clock.h\"): devicelink does not use core"
  "registry/list.cpp:3: registry -> reports (\"reports/report.h\"): reports is beside registry on its layer")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The check did not say \"${line}\":\n${output}")
  endif()
endforeach()

string(REGEX MATCHALL "[a-z]+/[a-z]+\\.(h|cpp):[0-9]+: " refused "${output}")
list(LENGTH refused count)
list(LENGTH expected count_expected)
if(NOT count EQUAL count_expected)
  message(FATAL_ERROR "The check refused other includes too:\n${output}")
endif()
