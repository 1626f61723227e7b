# Lookup searches over long lists (src/framework).
add_executable(bench_lookup ${CMAKE_CURRENT_LIST_DIR}/bench_lookup.cpp)
target_link_libraries(bench_lookup PRIVATE qrvfw benchmark::benchmark Qt6::Widgets)
