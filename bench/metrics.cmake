# The metrics' cost on the call's path (counting one answer) and of one scrape.
add_executable(bench_metrics ${CMAKE_CURRENT_LIST_DIR}/bench_metrics.cpp)
target_link_libraries(bench_metrics PRIVATE qrvserver qrvrpc benchmark::benchmark)
