target_sources(tavrel_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/resources.qrc)
