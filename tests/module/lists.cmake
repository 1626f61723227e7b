# The evaluation screen's lists against a real server: export, counts, sorting, type-ahead.
qrv_add_test(test_screen_lists SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_screen_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_screen_fixture.h LIBS PKG_QRV00300 qrvtestsupport qrvguitest)
