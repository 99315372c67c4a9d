target_sources(tavrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/xlsworkbook.h ${CMAKE_CURRENT_LIST_DIR}/xlsworkbook.cpp)
