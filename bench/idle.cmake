# Idle cost and resume latency of the paused OpenAL outputs: idle_bench prints its figures.
add_executable(idle_bench ${CMAKE_CURRENT_LIST_DIR}/idle_bench.cpp)
target_link_libraries(idle_bench PRIVATE tav_openal tav_espeak)
target_include_directories(idle_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(idle_bench PRIVATE TAV_DATA_DIR="${PROJECT_BINARY_DIR}/data")

# Gaps at the sink for one mixing period, with the CPU loaded or not.
add_executable(underrun_bench ${CMAKE_CURRENT_LIST_DIR}/underrun_bench.cpp)
target_link_libraries(underrun_bench PRIVATE tav_openal)
target_compile_definitions(underrun_bench PRIVATE TAV_DATA_DIR="${PROJECT_BINARY_DIR}/data")

add_executable(wakeup_bench ${CMAKE_CURRENT_LIST_DIR}/wakeup_bench.cpp)
