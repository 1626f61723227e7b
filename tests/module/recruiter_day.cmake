# A recruiter's day on the evaluation screen in the host's main window, with the host in
# Brazilian Portuguese, through the real widgets against a real server on loopback.
set(_rd ${CMAKE_CURRENT_LIST_DIR})
qrv_add_test(test_recruiter_day SOURCES ${_rd}/test_recruiter_day.cpp ${_rd}/test_evaluations_fixture.h
  LIBS PKG_QRV00300 qrvhost qrvtestsupport qrvguitest)
qrv_set_pt_br(test_recruiter_day)
qrv_add_font_variants(test_recruiter_day)
qrv_add_scale_variants(test_recruiter_day)
