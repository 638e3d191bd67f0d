# System tests: the built program on a real desktop (Xvfb with openbox), with
# a private PulseAudio and speech-dispatcher, driven by keys and judged by what
# was said, what reached the sound server and what was left on disk. One test
# per scenario of tests/system/scenarios.py, each with a desktop of its own.
# They measure real time, so they never share the cores (lock "timing").
set(tav_system_dir ${CMAKE_CURRENT_SOURCE_DIR}/system)
set(tav_system_python /usr/bin/python3)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${tav_system_dir}/scenarios.py ${tav_system_dir}/steps.py ${tav_system_dir}/a11y_scenarios.py
  ${tav_system_dir}/wayland.py)
execute_process(
  COMMAND ${tav_system_python} ${tav_system_dir}/run.py --list --tavela x --data x --source x --artifacts x
  OUTPUT_VARIABLE tav_system_scenarios
  RESULT_VARIABLE tav_system_listed)
if(NOT tav_system_listed EQUAL 0)
  message(FATAL_ERROR "tests/system/run.py --list failed")
endif()
string(REGEX REPLACE "\n$" "" tav_system_scenarios "${tav_system_scenarios}")
string(REPLACE "\n" ";" tav_system_scenarios "${tav_system_scenarios}")

# tav_add_system_tests(PREFIX <name> TAVELA <path or generator expression>
#   LABEL <label> [ENV ...] [TIMEOUT s] [SCENARIOS ...])
function(tav_add_system_tests)
  cmake_parse_arguments(ARG "" "PREFIX;TAVELA;LABEL;TIMEOUT" "ENV;SCENARIOS;DEPENDS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_SCENARIOS)
    set(ARG_SCENARIOS ${tav_system_scenarios})
  endif()
  # The scenario gives up by itself in time to clean up before CTest kills it.
  math(EXPR deadline "${ARG_TIMEOUT} - 20")
  foreach(s ${ARG_SCENARIOS})
    add_test(NAME ${ARG_PREFIX}.${s}
      COMMAND ${tav_system_python} ${tav_system_dir}/run.py
        --tavela ${ARG_TAVELA} --data ${PROJECT_BINARY_DIR}/data --source ${PROJECT_SOURCE_DIR}
        --artifacts ${CMAKE_CURRENT_BINARY_DIR}/${ARG_PREFIX}-artifacts --deadline ${deadline} ${s})
    set_tests_properties(${ARG_PREFIX}.${s} PROPERTIES
      LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} RESOURCE_LOCK timing ENVIRONMENT "${ARG_ENV}")
    if(ARG_DEPENDS)
      set_tests_properties(${ARG_PREFIX}.${s} PROPERTIES FIXTURES_REQUIRED "${ARG_DEPENDS}")
    endif()
  endforeach()
endfunction()

# The screen reader scenarios run the watch on its own as well.
tav_add_system_tests(PREFIX system TAVELA $<TARGET_FILE:tavela> LABEL system
  ENV "TAV_WATCH_PROBE=$<TARGET_FILE:screen_reader_watch_probe>")
