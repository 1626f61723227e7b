# Packet decoding and loading of the client data set (src/core).
add_executable(bench_packet ${CMAKE_CURRENT_LIST_DIR}/bench_packet.cpp)
target_link_libraries(bench_packet PRIVATE qrvcore benchmark::benchmark RapidJSON::RapidJSON Qt6::Core)
