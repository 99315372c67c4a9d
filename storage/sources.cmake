target_sources(tavrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/database.h
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dosesearch.h
  ${CMAKE_CURRENT_LIST_DIR}/dosesearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/databasecheck.h
  ${CMAKE_CURRENT_LIST_DIR}/databasecheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records.h
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schemaupgrade.h
  ${CMAKE_CURRENT_LIST_DIR}/schemaupgrade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wearperiods.h
  ${CMAKE_CURRENT_LIST_DIR}/wearperiods.cpp
  ${CMAKE_CURRENT_LIST_DIR}/persondose.h
  ${CMAKE_CURRENT_LIST_DIR}/persondose.cpp
)
