# Latency of the system voice. Running it needs a server: start one with
# scripts/speechd-server.sh start and pass SPEECHD_ADDRESS=unix_socket:<printed path>.
add_executable(speechd_bench ${CMAKE_CURRENT_SOURCE_DIR}/speechd_bench.cpp)
target_include_directories(speechd_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(speechd_bench PRIVATE tav_speechd)
