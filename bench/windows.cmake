# Benches of the windows. Built with everything else so that they always
# compile; run by hand (bench/README.md), never by ctest.

# CPU share of a full scripted game over the test engines (200 ms per utterance).
add_executable(game_cpu_bench ${CMAKE_CURRENT_LIST_DIR}/game_cpu_bench.cpp)
target_link_libraries(game_cpu_bench PRIVATE tav_windows tav_testsupport Qt6::Test)

# Start-up time to the mapped main window and peak resident memory of the real
# executable, under a private Xvfb.
find_package(X11 REQUIRED)
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE X11::X11)
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
target_compile_definitions(startup_bench PRIVATE
  TAVELA_PATH="$<TARGET_FILE:tavela>"
  BARE_WINDOW_PATH="$<TARGET_FILE:bare_window>"
  TAV_DATA_DIR="${PROJECT_BINARY_DIR}/data")
add_dependencies(startup_bench tavela bare_window wave_bank)
