# The screen reader watch on its own, printing each answer with its time: the
# system scenarios screen_reader.watch-* run it beside the real Orca and the
# real accessibility bus (tests/system/a11y_scenarios.py).
add_executable(screen_reader_watch_probe ${CMAKE_CURRENT_SOURCE_DIR}/probes/screen_reader_watch_probe.cpp)
target_link_libraries(screen_reader_watch_probe PRIVATE tav_atspi tav_platform_qt Qt6::Core)
