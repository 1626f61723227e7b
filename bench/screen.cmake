# The evaluation screen over demo data with a real server: moves through the candidate list and
# the first load and paint of long lists.
add_executable(bench_screen ${CMAKE_CURRENT_LIST_DIR}/bench_screen.cpp)
target_link_libraries(bench_screen PRIVATE qrvbenchenv PKG_QRV00300 qrvrpc benchmark::benchmark Qt6::Widgets)
add_dependencies(bench_screen qrv-server)
