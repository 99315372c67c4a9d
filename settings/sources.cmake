target_sources(tavrel_settings PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/comparasettings.h
  ${CMAKE_CURRENT_LIST_DIR}/comparasettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/doselevelsdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/doselevelsdialog.cpp
  ${CMAKE_SOURCE_DIR}/forms/comparasettings.ui
  ${CMAKE_SOURCE_DIR}/forms/doselevels.ui
  ${CMAKE_CURRENT_LIST_DIR}/restorebackupdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/restorebackupdialog.cpp
  ${CMAKE_SOURCE_DIR}/forms/restorebackup.ui
)
