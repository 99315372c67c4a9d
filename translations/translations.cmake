# The catalogues: lrelease turns each .ts of this folder into a .qm at build
# time, and the .qm files are compiled into tavrel_app under
# :/translations/. scripts/update-translations.sh renews the .ts files from
# the sources and forms.
set(TAVREL_TS_FILES
  ${CMAKE_CURRENT_LIST_DIR}/tavrel_en.ts
  ${CMAKE_CURRENT_LIST_DIR}/tavrel_zh_CN.ts
)
set(TAVREL_QM_DIR ${CMAKE_BINARY_DIR}/translations)
set_source_files_properties(${TAVREL_TS_FILES} PROPERTIES OUTPUT_LOCATION ${TAVREL_QM_DIR})
qt5_add_translation(TAVREL_QM_FILES ${TAVREL_TS_FILES})

set(TAVREL_QM_QRC ${TAVREL_QM_DIR}/translations.qrc)
set(qrc_text "<RCC>\n  <qresource prefix=\"/translations\">\n")
foreach(qm ${TAVREL_QM_FILES})
  get_filename_component(qm_name ${qm} NAME)
  string(APPEND qrc_text "    <file>${qm_name}</file>\n")
endforeach()
string(APPEND qrc_text "  </qresource>\n</RCC>\n")
file(WRITE ${TAVREL_QM_QRC}.in "${qrc_text}")
configure_file(${TAVREL_QM_QRC}.in ${TAVREL_QM_QRC} COPYONLY)
# Not AUTORCC: rcc must wait for lrelease, which qt5_add_resources arranges
# from the files the .qrc lists.
qt5_add_resources(TAVREL_QM_RCC ${TAVREL_QM_QRC})
set_source_files_properties(${TAVREL_QM_RCC} PROPERTIES SKIP_AUTOGEN ON)
target_sources(tavrel_app PRIVATE ${TAVREL_QM_RCC})
