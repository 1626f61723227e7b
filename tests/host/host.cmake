# Host tests: options, module loading, login and the main window.
qrv_add_test(test_host_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_options.cpp LIBS qrvhost qrvguitest)
add_dependencies(test_host_options qrv-host)
qrv_add_test(test_module_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_module_loader.cpp LIBS qrvhost qrvguitest)
add_dependencies(test_module_loader PKG_QRV00300 PKG_CMODULE)
# A module written in plain C (package_info.h must stay plain C), loaded by test_module_loader.
enable_language(C)
add_library(PKG_CMODULE MODULE ${CMAKE_CURRENT_LIST_DIR}/c_module.c)
set_target_properties(PKG_CMODULE PROPERTIES PREFIX "" C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
  C_VISIBILITY_PRESET hidden AUTOMOC OFF LINKER_LANGUAGE C)
target_include_directories(PKG_CMODULE PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(PKG_CMODULE PRIVATE -Werror)
qrv_add_test(test_login SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_login.cpp LIBS qrvhost qrvguitest)
qrv_add_test(test_host_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_controller.cpp
  LIBS qrvhost qrvguitest)
add_dependencies(test_host_controller PKG_QRV00300)
qrv_add_test(test_host_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_host_export.cpp LIBS qrvhost qrvguitest)
add_dependencies(test_host_export PKG_QRV00300)
qrv_add_pt_br_variant(test_host_export)
