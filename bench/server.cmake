# Application server benchmarks: `bench_server` prints the ratios at the end of one run.
add_executable(bench_server ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp)
target_link_libraries(bench_server PRIVATE qrvserver qrvrpc benchmark::benchmark
  PostgreSQL::PostgreSQL SQLite::SQLite3 RapidJSON::RapidJSON)
