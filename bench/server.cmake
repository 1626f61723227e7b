# Application server benchmarks: `bench_server` prints the ratios at the end of one run.
add_executable(bench_server ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp)
target_link_libraries(bench_server PRIVATE qrvbenchenv qrvbenchserver qrvbenchreport qrvserver qrvrpc benchmark::benchmark
  PostgreSQL::PostgreSQL SQLite::SQLite3 RapidJSON::RapidJSON)
pkg_check_modules(BENCH_MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
target_link_libraries(bench_server PRIVATE PkgConfig::BENCH_MHD)
# The memory benchmark measures the server as its own process.
target_compile_definitions(bench_server PRIVATE QRV_SERVER_BINARY="$<TARGET_FILE:qrv-server>")
add_dependencies(bench_server qrv-server)
