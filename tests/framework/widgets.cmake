# Data-aware widgets, masked entry and the date box.
qrv_add_test(test_grid SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_grid.cpp LIBS qrvfw GUI)
qrv_add_test(test_widgets_masked SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_widgets_masked.cpp LIBS qrvfw GUI)
qrv_add_test(test_widgets_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_widgets_data.cpp LIBS qrvfw GUI)
