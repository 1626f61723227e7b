# The evaluation screen over demo data with a real server: moves through the candidate list (also
# beside a build's load) and the first load and paint of long lists.
add_executable(bench_screen ${CMAKE_CURRENT_LIST_DIR}/bench_screen.cpp ${CMAKE_CURRENT_LIST_DIR}/build_load.cpp)
target_link_libraries(bench_screen PRIVATE qrvbenchenv PKG_QRV00300 qrvrpc benchmark::benchmark Qt6::Widgets)
add_dependencies(bench_screen qrv-server)

# The same load on its own, to run a build without the row beside it.
add_executable(build_load ${CMAKE_CURRENT_LIST_DIR}/build_load_main.cpp ${CMAKE_CURRENT_LIST_DIR}/build_load.cpp)
