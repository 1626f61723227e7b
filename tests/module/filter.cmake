# Filter dialog QRV00301: criteria, lookups and checks; confirmation, filter strings and options.
set(_flt ${CMAKE_CURRENT_LIST_DIR})
foreach(t test_filter_dialog test_filter_confirm)
  qrv_add_test(${t} SOURCES ${_flt}/${t}.cpp ${_flt}/test_filter_fixture.h
    LIBS PKG_QRV00300 qrvguitest)
endforeach()
qrv_add_font_variants(test_filter_dialog)
