# The wave bank tools: wavegen synthesises the source waves, wavebank packs a
# folder of WAV files into a bank (data/wavebank.cmake runs both).
add_executable(wavegen ${CMAKE_CURRENT_SOURCE_DIR}/wavegen.cpp)
add_executable(wavebank ${CMAKE_CURRENT_SOURCE_DIR}/wavebank.cpp)
target_link_libraries(wavebank PRIVATE tav_openal)
