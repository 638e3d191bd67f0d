# Tests that read the shipped wave bank need it built first.
foreach(t unit_wave_bank_test integration_openal_sound_test integration_openal_silent_device_test)
  if(TARGET ${t})
    add_dependencies(${t} wave_bank)
  endif()
endforeach()
