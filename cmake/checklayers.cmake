# Refuses an include that does not point down a layer: a file of a folder may
# include headers of its own folder and of the folders on layers below its
# own, never of a folder above it or beside it on its layer.
#
#   cmake -DTAVREL_SOURCE_DIR=<tree> -DTAVREL_LAYERS=core:0,storage:1,...
#         [-DTAVREL_STAMP=<file>] -P checklayers.cmake
#
# The build runs it with the layers its folder libraries are made from
# (cmake/folderlibrary.cmake). It reads the `#include "folder/..."` lines of
# each folder's .h and .cpp files, fails naming the file, line and arrow of
# each include refused, and touches the stamp when none is.

if(NOT TAVREL_SOURCE_DIR OR NOT TAVREL_LAYERS)
  message(FATAL_ERROR "checklayers.cmake needs -DTAVREL_SOURCE_DIR and -DTAVREL_LAYERS")
endif()

string(REPLACE "," ";" entries "${TAVREL_LAYERS}")
set(folders)
set(top 0)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([A-Za-z0-9_]+):([0-9]+)$")
    message(FATAL_ERROR "checklayers.cmake: \"${entry}\" is not folder:layer")
  endif()
  list(APPEND folders ${CMAKE_MATCH_1})
  set(layer_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  if(CMAKE_MATCH_2 GREATER top)
    set(top ${CMAKE_MATCH_2})
  endif()
endforeach()

# The layers bottom up, for the message: "core; storage; ...; app".
set(picture)
foreach(layer RANGE ${top})
  set(on_layer)
  foreach(folder IN LISTS folders)
    if(layer_${folder} EQUAL layer)
      list(APPEND on_layer ${folder})
    endif()
  endforeach()
  if(on_layer)
    string(REPLACE ";" ", " on_layer "${on_layer}")
    list(APPEND picture "${on_layer}")
  endif()
endforeach()
string(REPLACE ";" "; " picture "${picture}")

set(refused)
foreach(folder IN LISTS folders)
  set(below)
  foreach(other IN LISTS folders)
    if(layer_${other} LESS layer_${folder})
      list(APPEND below ${other})
    endif()
  endforeach()
  if(below)
    string(REPLACE ";" ", " below "${below}")
  else()
    set(below "no other folder")
  endif()

  file(GLOB_RECURSE files RELATIVE ${TAVREL_SOURCE_DIR}
    ${TAVREL_SOURCE_DIR}/${folder}/*.h ${TAVREL_SOURCE_DIR}/${folder}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    set(path ${TAVREL_SOURCE_DIR}/${file})
    file(STRINGS ${path} includes
      REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    set(content)
    foreach(include IN LISTS includes)
      string(REGEX MATCH "[\"<](([A-Za-z0-9_]+)/[^\">]*)" header "${include}")
      set(header ${CMAKE_MATCH_1})
      set(to ${CMAKE_MATCH_2})
      if(to STREQUAL folder OR NOT DEFINED layer_${to})
        continue()
      endif()
      if(layer_${to} LESS layer_${folder})
        continue()
      endif()
      # The line number: the newlines before the include's line.
      if(NOT content)
        file(READ ${path} content)
      endif()
      string(FIND "${content}" "${include}" at)
      string(SUBSTRING "${content}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines line)
      math(EXPR line "${line} + 1")
      string(APPEND refused
        "${file}:${line}: ${folder} -> ${to}: \"${header}\" is not on a layer below ${folder} (${folder} may include ${below})\n")
    endforeach()
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR
    "An include points up a layer or across one. The layers, bottom up: ${picture}.\n${refused}")
endif()

if(TAVREL_STAMP)
  file(TOUCH ${TAVREL_STAMP})
endif()
