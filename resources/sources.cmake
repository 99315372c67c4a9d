target_sources(tavrel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resources.qrc)
