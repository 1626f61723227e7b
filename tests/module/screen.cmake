# The evaluation screen against a real server on loopback (layout, browsing, availability, dispatch).
set(_scr ${CMAKE_CURRENT_LIST_DIR})
qrv_add_test(test_screen SOURCES ${_scr}/test_screen.cpp ${_scr}/test_screen_fixture.h
  LIBS PKG_QRV00300 qrvguitest)
qrv_add_test(test_screen_layout SOURCES ${_scr}/test_screen_layout.cpp LIBS PKG_QRV00300 qrvguitest)
qrv_add_font_variants(test_screen_layout)
qrv_add_scale_variants(test_screen_layout)
# Moves with the next candidate's details sent for ahead, against the details fetched at the move.
qrv_add_test(test_move_prefetch SOURCES ${_scr}/test_move_prefetch.cpp ${_scr}/test_screen_fixture.h
  LIBS PKG_QRV00300 qrvguitest)
