# The program built with AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build tree of its own (only the `tavela` target), runs a subset of the system
# scenarios (label "asan"): a crash, a leak at an orderly end or undefined
# behaviour fails them. The build runs as the first asan test, so the default
# build stays as quick as before.
include(ExternalProject)

set(tav_asan_bin ${CMAKE_CURRENT_BINARY_DIR}/asan-build)
set(tav_asan_flags "-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(tav_asan_launcher)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(tav_asan_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
ExternalProject_Add(tav_asan
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${tav_asan_bin}
  CMAKE_ARGS -G Ninja -DTAV_PROGRAM_ONLY=ON -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} ${tav_asan_launcher}
    "-DCMAKE_CXX_FLAGS=${tav_asan_flags} -O1 -g"
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${tav_asan_bin} --target tavela speechd_kill_loop -j 2
  INSTALL_COMMAND ""
  BUILD_ALWAYS TRUE
  EXCLUDE_FROM_ALL TRUE)

add_test(NAME asan.build COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target tav_asan)
set_tests_properties(asan.build PROPERTIES
  LABELS asan TIMEOUT 900 FIXTURES_SETUP tav_asan_program RESOURCE_LOCK timing)

# Leaks in system libraries' own caches are suppressed by library name only
# (tests/system/lsan.supp); the program's frames are never suppressed.
set(tav_asan_env
  "TAV_SYSTEM_SLOW=3"
  "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/system/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
tav_add_system_tests(PREFIX asan TAVELA ${tav_asan_bin}/src/tavela LABEL asan TIMEOUT 240
  ENV ${tav_asan_env} DEPENDS tav_asan_program
  SCENARIOS
    game.typed
    review.after-run-and-in-dialog
    dialogs.voice-chosen-kept-after-restart
    startup.first-without-settings
    startup.broken-braille-table
    end.close-box-idle
    end.exit-button-alt-k
    system-voice.game
    system-voice.server-killed
    braille.answer)

# speech-dispatcher killed a few hundred times under the system voice, at every
# kind of call (tests/stress/speechd_kill_loop.cpp): it prints the kills and
# the moments they hit; a crash, a hang or an utterance that does not end
# exactly once fails it. Its server is its own.
add_test(NAME asan.speechd-kill-loop COMMAND ${tav_asan_bin}/tests/stress/speechd_kill_loop --rounds 200)
set_tests_properties(asan.speechd-kill-loop PROPERTIES
  LABELS asan TIMEOUT 900 FIXTURES_REQUIRED tav_asan_program RESOURCE_LOCK timing
  ENVIRONMENT "${tav_asan_env}")
