target_sources(tavrel_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/alertmonitor.h
  ${CMAKE_CURRENT_LIST_DIR}/alertmonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recordcheck.h
  ${CMAKE_CURRENT_LIST_DIR}/recordcheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
  ${CMAKE_SOURCE_DIR}/forms/mainwindow.ui
  ${CMAKE_CURRENT_LIST_DIR}/startup.h
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uilanguage.h
  ${CMAKE_CURRENT_LIST_DIR}/uilanguage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpguide.h
  ${CMAKE_CURRENT_LIST_DIR}/helpguide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/myabout.h
  ${CMAKE_CURRENT_LIST_DIR}/myabout.cpp
  ${CMAKE_SOURCE_DIR}/forms/myabout.ui
)
