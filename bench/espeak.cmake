# Latency and speed of the in-process espeak-ng voice: espeak_bench prints its figures.
add_executable(espeak_bench ${CMAKE_CURRENT_LIST_DIR}/espeak_bench.cpp)
target_link_libraries(espeak_bench PRIVATE tav_espeak tav_openal)
target_include_directories(espeak_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(espeak_bench PRIVATE TAV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
