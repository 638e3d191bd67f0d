# The shipped wave bank, built from its sources: the waves that wavegen
# synthesises, packed by wavebank with the note loops marked looped.
set(wave_sources ${CMAKE_CURRENT_BINARY_DIR}/wave-sources)
set(wave_bank ${CMAKE_CURRENT_BINARY_DIR}/sounds.dat)
add_custom_command(OUTPUT ${wave_bank}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${wave_sources}
  COMMAND wavegen ${wave_sources}
  COMMAND wavebank --loop snd ${wave_sources} ${wave_bank}
  DEPENDS wavegen wavebank
  COMMENT "Building the wave bank sounds.dat"
  VERBATIM)
add_custom_target(wave_bank ALL DEPENDS ${wave_bank})
