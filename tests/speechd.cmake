# A private speech-dispatcher (with a PulseAudio null sink, so no sound card is
# needed) for the system voice tests: started before the first of them and
# stopped after the last, by scripts/speechd-server.sh. Its folder is short and
# fixed per build tree, since unix socket paths are limited to 108 bytes.
string(MD5 tav_speechd_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${tav_speechd_hash}" 0 12 tav_speechd_hash)
set(tav_speechd_dir "/tmp/tav-speechd-${tav_speechd_hash}")
set(tav_speechd_script "${PROJECT_SOURCE_DIR}/scripts/speechd-server.sh")

add_test(NAME speechd.server.start COMMAND bash ${tav_speechd_script} start)
set_tests_properties(speechd.server.start PROPERTIES
  FIXTURES_SETUP speechd_server TIMEOUT 60 LABELS integration
  ENVIRONMENT "TAV_SPEECHD_DIR=${tav_speechd_dir}")
add_test(NAME speechd.server.stop COMMAND bash ${tav_speechd_script} stop)
set_tests_properties(speechd.server.stop PROPERTIES
  FIXTURES_CLEANUP speechd_server TIMEOUT 60 LABELS integration
  ENVIRONMENT "TAV_SPEECHD_DIR=${tav_speechd_dir}")

# These share the fixture's server; one at a time, so that another test's
# queue never delays theirs.
foreach(t speechd_voice_test end_at_once_speechd_test)
  if(TEST integration.${t})
    set_tests_properties(integration.${t} PROPERTIES
      FIXTURES_REQUIRED speechd_server RESOURCE_LOCK "speechd_server;timing" TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SPEECHD_ADDRESS=unix_socket:${tav_speechd_dir}/speechd.sock")
  endif()
endforeach()

# These start and kill servers of their own, or need none.
foreach(t speechd_lost_test speechd_connect_test speechd_markup_test speechd_session_test)
  if(TEST integration.${t})
    set_tests_properties(integration.${t} PROPERTIES TIMEOUT 300)
  endif()
endforeach()

# The idle pause of the OpenAL outputs is heard at the fixture's PulseAudio
# null sink.
if(TEST integration.openal_idle_pause_test)
  set_tests_properties(integration.openal_idle_pause_test PROPERTIES
    FIXTURES_REQUIRED speechd_server RESOURCE_LOCK "speechd_server;timing" TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:${tav_speechd_dir}/runtime/pulse/native")
endif()
