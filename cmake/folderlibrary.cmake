# The folder libraries and the check of their layers.
#
# tavrel_folder_library(<folder> LAYER <n> [USES <folders>...] [LINKS <targets>...])
# makes the static library tavrel_<folder> from <folder>/sources.cmake. It
# links PUBLIC the libraries of the folders it USES, each of which must be on
# a layer below <n>, and the other targets it LINKS (Qt modules, Qwt).
#
# tavrel_layer_check(), called once every folder library is made, makes them
# wait for cmake/checklayers.cmake, which reads the includes of each folder's
# files and fails the build on one that does not point to a folder it USES.

function(tavrel_folder_library folder)
  cmake_parse_arguments(arg "" "LAYER" "USES;LINKS" ${ARGN})
  if(NOT arg_LAYER MATCHES "^[0-9]+$")
    message(FATAL_ERROR "tavrel_folder_library(${folder}): LAYER needs a number")
  endif()
  add_library(tavrel_${folder} STATIC)
  target_include_directories(tavrel_${folder} PUBLIC ${CMAKE_SOURCE_DIR})
  foreach(used IN LISTS arg_USES)
    get_property(used_layer GLOBAL PROPERTY TAVREL_LAYER_${used})
    if(used_layer STREQUAL "")
      message(FATAL_ERROR "tavrel_folder_library(${folder}): ${used} has no library yet; make the folders bottom up")
    endif()
    if(NOT used_layer LESS arg_LAYER)
      message(FATAL_ERROR "tavrel_folder_library(${folder}): ${folder} -> ${used} does not point down a layer (${used} is on layer ${used_layer}, ${folder} on ${arg_LAYER})")
    endif()
    target_link_libraries(tavrel_${folder} PUBLIC tavrel_${used})
  endforeach()
  target_link_libraries(tavrel_${folder} PUBLIC ${arg_LINKS})
  include(${CMAKE_SOURCE_DIR}/${folder}/sources.cmake)

  set_property(GLOBAL PROPERTY TAVREL_LAYER_${folder} ${arg_LAYER})
  set_property(GLOBAL PROPERTY TAVREL_USES_${folder} ${arg_USES})
  set_property(GLOBAL APPEND PROPERTY TAVREL_FOLDERS ${folder})
  set(TAVREL_FOLDER_LIBRARIES ${TAVREL_FOLDER_LIBRARIES} tavrel_${folder} PARENT_SCOPE)
endfunction()

function(tavrel_layer_check)
  get_property(folders GLOBAL PROPERTY TAVREL_FOLDERS)
  set(layers)
  set(sources)
  foreach(folder IN LISTS folders)
    get_property(layer GLOBAL PROPERTY TAVREL_LAYER_${folder})
    get_property(uses GLOBAL PROPERTY TAVREL_USES_${folder})
    set(entry ${folder} ${layer} ${uses})
    string(REPLACE ";" ":" entry "${entry}")
    list(APPEND layers ${entry})
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${folder}/*.h ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  # Commas: a list's semicolons would split the argument.
  string(REPLACE ";" "," layers "${layers}")

  set(script ${CMAKE_SOURCE_DIR}/cmake/checklayers.cmake)
  set(stamp ${CMAKE_BINARY_DIR}/checklayers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DTAVREL_LAYERS=${layers} -DTAVREL_STAMP=${stamp} -P ${script}
    DEPENDS ${script} ${sources}
    COMMENT "Checking that every include points down a layer"
    VERBATIM)
  add_custom_target(tavrel_layercheck DEPENDS ${stamp})
  foreach(folder IN LISTS folders)
    add_dependencies(tavrel_${folder} tavrel_layercheck)
  endforeach()
endfunction()
