# The evaluation service's client against a recording qrv-server, and the package's entry points.
qrv_add_test(test_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_service.cpp
  LIBS PKG_QRV00300 qrvguitest)
qrv_add_test(test_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_package.cpp LIBS qrvhost qrvguitest)
add_dependencies(test_package PKG_QRV00300)
# A candidate's details in one batch, against a stand-in server that fails chosen members.
qrv_add_test(test_candidate_details SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_candidate_details.cpp
  LIBS PKG_QRV00300 qrvrpc qrvguitest PkgConfig::HTTPLIB)
