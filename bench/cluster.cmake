# Failover soak, rolling restart, an office's hosts and throughput over scripts/cluster: `soak_cluster` runs on demand; its short
# version runs with the tests (skipped without haproxy or PostgreSQL), alone: its load would
# starve the tests beside it.
add_executable(soak_cluster ${CMAKE_CURRENT_LIST_DIR}/soak_cluster.cpp ${CMAKE_CURRENT_LIST_DIR}/raw_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_http.h)
target_link_libraries(soak_cluster PRIVATE qrvserver qrvrpc Qt6::Core)
target_compile_definitions(soak_cluster PRIVATE QRV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(soak_cluster qrv-server)
if(QRV_BUILD_TESTS)
  add_test(NAME soak_cluster_short COMMAND soak_cluster --short)
  set_tests_properties(soak_cluster_short PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
    ENVIRONMENT "QRV_BIN_DIR=${CMAKE_BINARY_DIR}/bin" LABELS cluster)
  qrv_test_home(soak_cluster_short)
endif()
