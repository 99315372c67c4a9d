# Refuses an include that does not point down a layer: a file of a folder may
# include headers of its own folder and of the folders its library uses, which
# are all on layers below its own; never of a folder above it or beside it.
#
#   cmake -DTAVREL_SOURCE_DIR=<tree>
#         -DTAVREL_LAYERS=core:0,storage:1:core,devicelink:2:core:storage,...
#         [-DTAVREL_STAMP=<file>] -P checklayers.cmake
#
# Each entry of TAVREL_LAYERS is folder:layer followed by the folders it uses.
# The build runs the check with the list its folder libraries are made from
# (cmake/folderlibrary.cmake). It reads the `#include "folder/..."` lines of
# each folder's .h and .cpp files, fails naming the file, line and arrow of
# each include refused, and touches the stamp when none is.

cmake_minimum_required(VERSION 3.16)

if(NOT TAVREL_SOURCE_DIR OR NOT TAVREL_LAYERS)
  message(FATAL_ERROR "checklayers.cmake needs -DTAVREL_SOURCE_DIR and -DTAVREL_LAYERS")
endif()

string(REPLACE "," ";" entries "${TAVREL_LAYERS}")
set(folders)
set(top 0)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([A-Za-z0-9_]+):([0-9]+)(:[A-Za-z0-9_:]+)?$")
    message(FATAL_ERROR "checklayers.cmake: \"${entry}\" is not folder:layer[:used folder...]")
  endif()
  set(folder ${CMAKE_MATCH_1})
  list(APPEND folders ${folder})
  set(layer_${folder} ${CMAKE_MATCH_2})
  string(REPLACE ":" ";" uses_${folder} "${CMAKE_MATCH_3}")
  list(REMOVE_ITEM uses_${folder} "")
  if(layer_${folder} GREATER top)
    set(top ${layer_${folder}})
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
  if(uses_${folder})
    string(REPLACE ";" ", " may "${uses_${folder}}")
  else()
    set(may "no other folder")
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
      if(to STREQUAL folder OR NOT DEFINED layer_${to} OR to IN_LIST uses_${folder})
        continue()
      endif()
      if(layer_${to} GREATER layer_${folder})
        set(why "${to} is on a layer above ${folder}; ${folder} may include ${may}")
      elseif(layer_${to} EQUAL layer_${folder})
        set(why "${to} is beside ${folder} on its layer; ${folder} may include ${may}")
      else()
        set(why "${folder} does not use ${to}; add ${to} to the USES of ${folder} in CMakeLists.txt")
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
      string(APPEND refused "${file}:${line}: ${folder} -> ${to} (\"${header}\"): ${why}\n")
    endforeach()
  endforeach()
endforeach()

if(refused)
  # One line each, as a compiler says where it stopped, unwrapped.
  message(NOTICE "${refused}")
  message(FATAL_ERROR "A folder includes only its own headers and those of the "
    "folders it uses, on layers below its own. The layers, bottom up: ${picture}.")
endif()

if(TAVREL_STAMP)
  file(TOUCH ${TAVREL_STAMP})
endif()
