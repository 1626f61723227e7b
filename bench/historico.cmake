# The candidate's change history (GetHistorico): `bench_historico` prints the figure at the end.
add_executable(bench_historico ${CMAKE_CURRENT_LIST_DIR}/bench_historico.cpp)
target_link_libraries(bench_historico PRIVATE qrvbenchenv qrvbenchserver qrvbenchreport qrvserver qrvrpc benchmark::benchmark Qt6::Core)
