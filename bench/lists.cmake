# The candidate list's sorting and export on a million rows (src/core, src/framework).
# The workbook row's floor calls libxlsxwriter itself.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
add_executable(bench_lists ${CMAKE_CURRENT_LIST_DIR}/bench_lists.cpp)
target_link_libraries(bench_lists PRIVATE qrvfw benchmark::benchmark Qt6::Widgets PkgConfig::XLSXWRITER)
