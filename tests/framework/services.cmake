# Host framework: services, components, dialogs and base screens.
set(_fwt ${CMAKE_CURRENT_LIST_DIR})
qrv_add_test(test_services SOURCES ${_fwt}/test_services.cpp ${_fwt}/fw_test_messages.h LIBS qrvfw GUI)
