# The evaluation and test-result handlers of the evaluation screen against a real server on
# loopback over the small fixture database.
set(_ev ${CMAKE_CURRENT_LIST_DIR})
qrv_add_test(test_evaluations SOURCES ${_ev}/test_evaluations.cpp ${_ev}/test_evaluations_fixture.h
  LIBS PKG_QRV00300 qrvguitest)
target_include_directories(test_evaluations PRIVATE ${CMAKE_SOURCE_DIR}/src/module)
qrv_add_test(test_test_results SOURCES ${_ev}/test_test_results.cpp ${_ev}/test_evaluations_fixture.h
  LIBS PKG_QRV00300 qrvguitest)
target_include_directories(test_test_results PRIVATE ${CMAKE_SOURCE_DIR}/src/module)
# The shared read-only database over a PostgreSQL of its own, restarted and stopped under the screen.
qrv_add_test(test_shared_db_restart SOURCES ${_ev}/test_shared_db_restart.cpp ${_ev}/test_evaluations_fixture.h
  LIBS PKG_QRV00300 qrvguitest)
target_include_directories(test_shared_db_restart PRIVATE ${CMAKE_SOURCE_DIR}/src/module)
