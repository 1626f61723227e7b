# Host framework: services, components, dialogs and base screens.
set(_fwt ${CMAKE_CURRENT_LIST_DIR})
qrv_add_test(test_services SOURCES ${_fwt}/test_services.cpp ${_fwt}/fw_test_messages.h LIBS qrvfw GUI)
qrv_add_test(test_base_screens SOURCES ${_fwt}/test_base_screens.cpp ${_fwt}/fw_test_messages.h ${_fwt}/fw_test_modal.h
  LIBS qrvfw GUI)
qrv_add_test(test_lookups SOURCES ${_fwt}/test_lookups.cpp ${_fwt}/fw_test_messages.h ${_fwt}/fw_test_modal.h
  LIBS qrvfw GUI)
qrv_add_test(test_net_connection SOURCES ${_fwt}/test_net_connection.cpp LIBS qrvfw qrvtestsupport GUI)
qrv_add_test(test_busy SOURCES ${_fwt}/test_busy.cpp LIBS qrvfw GUI)
qrv_add_test(test_adoib_query SOURCES ${_fwt}/test_adoib_query.cpp LIBS qrvfw GUI)
