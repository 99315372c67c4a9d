target_sources(tavrel_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/readerprotocol.h
  ${CMAKE_CURRENT_LIST_DIR}/readerprotocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replyassembler.h
  ${CMAKE_CURRENT_LIST_DIR}/replyassembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serialport.h
  ${CMAKE_CURRENT_LIST_DIR}/serialport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datadeal.h
  ${CMAKE_CURRENT_LIST_DIR}/datadeal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mydeal_thread.h
  ${CMAKE_CURRENT_LIST_DIR}/mydeal_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/syndevdata.h
  ${CMAKE_CURRENT_LIST_DIR}/syndevdata.cpp
  ${CMAKE_SOURCE_DIR}/forms/syndevdata.ui
  ${CMAKE_CURRENT_LIST_DIR}/simulatedreader.h
  ${CMAKE_CURRENT_LIST_DIR}/simulatedreader.cpp
)
