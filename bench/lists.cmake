# The candidate list's sorting and export on a million rows (src/core, src/framework).
add_executable(bench_lists ${CMAKE_CURRENT_LIST_DIR}/bench_lists.cpp)
target_link_libraries(bench_lists PRIVATE qrvfw benchmark::benchmark Qt6::Widgets)
