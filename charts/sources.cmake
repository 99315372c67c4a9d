target_sources(tavrel_charts PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/disp_timescaledraw.h
  ${CMAKE_CURRENT_LIST_DIR}/disp_timescaledraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disp_datescaledraw.h
  ${CMAKE_CURRENT_LIST_DIR}/disp_datescaledraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disp_monscaledraw.h
  ${CMAKE_CURRENT_LIST_DIR}/disp_monscaledraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mydisp_plot.h
  ${CMAKE_CURRENT_LIST_DIR}/mydisp_plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/my_piechart.h
  ${CMAKE_CURRENT_LIST_DIR}/my_piechart.cpp
)
