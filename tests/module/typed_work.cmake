# Typed work on the evaluation screen (close questions, empty stores, keyboard, look) through the
# real widgets against a real server on loopback.
set(_tw ${CMAKE_CURRENT_LIST_DIR})
qrv_add_test(test_typed_work SOURCES ${_tw}/test_typed_work.cpp ${_tw}/test_evaluations_fixture.h
  LIBS PKG_QRV00300 qrvhost qrvtestsupport qrvguitest)
target_include_directories(test_typed_work PRIVATE ${CMAKE_SOURCE_DIR}/src/module)
qrv_add_test(test_filter_keyboard SOURCES ${_tw}/test_filter_keyboard.cpp ${_tw}/test_filter_fixture.h
  LIBS PKG_QRV00300 qrvtestsupport qrvguitest)
