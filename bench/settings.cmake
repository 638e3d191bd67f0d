# The cost of a settings write: the file read anew, one key changed, the file
# replaced atomically; settings_write_bench prints its figures.
add_executable(settings_write_bench ${CMAKE_CURRENT_LIST_DIR}/settings_write_bench.cpp)
target_link_libraries(settings_write_bench PRIVATE tav_shell)
