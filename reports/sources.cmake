target_sources(tavrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sqlselect.h
  ${CMAKE_CURRENT_LIST_DIR}/sqlselect.cpp
  ${CMAKE_SOURCE_DIR}/forms/sqlselect.ui
  ${CMAKE_CURRENT_LIST_DIR}/doseprintout.h
  ${CMAKE_CURRENT_LIST_DIR}/doseprintout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exportexcelobject.h
  ${CMAKE_CURRENT_LIST_DIR}/exportexcelobject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xlsworkbook.h
  ${CMAKE_CURRENT_LIST_DIR}/xlsworkbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dosealertsdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dosealertsdialog.cpp
  ${CMAKE_SOURCE_DIR}/forms/dosealerts.ui
  ${CMAKE_SOURCE_DIR}/forms/acknowledgealert.ui
  ${CMAKE_CURRENT_LIST_DIR}/archiveexportdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/archiveexportdialog.cpp
)
