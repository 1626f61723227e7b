# The load-and-fault program of the application server: `load_fault --server bin/qrv-server` on
# demand; its short version runs with the tests, alone (its load would starve the tests beside it).
add_executable(load_fault ${CMAKE_CURRENT_LIST_DIR}/load_fault.cpp)
target_link_libraries(load_fault PRIVATE qrvrpc qrvcore Qt6::Core)
add_test(NAME load_fault_short COMMAND load_fault --short --server $<TARGET_FILE:qrv-server>)
set_tests_properties(load_fault_short PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS "server;load")
if(COMMAND qrv_test_home)
  qrv_test_home(load_fault_short)
endif()
