# Fuzz targets for the files the system reads: built by clang with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in a build of their own
# (fuzz/CMakeLists.txt), so the main build keeps g++ and its flags. Each target
# gets a short run as a test labelled "fuzz"; without clang they are skipped.
include(ExternalProject)

set(tav_fuzz_names braille_table key_texts settings wave_bank wave_decoder)
set(tav_fuzz_bin ${CMAKE_CURRENT_BINARY_DIR}/fuzz-build)
set(tav_fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work)

find_program(TAV_FUZZ_CXX NAMES clang++-14 clang++)
if(TAV_FUZZ_CXX AND NOT TAV_FUZZ_CXX STREQUAL "${TAV_FUZZ_CXX_PROBED}")
  # clang alone is not enough: the libFuzzer and sanitizer runtimes come apart.
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\n"
    "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(
    COMMAND ${TAV_FUZZ_CXX} -fsanitize=fuzzer,address,undefined ${probe} -o ${CMAKE_CURRENT_BINARY_DIR}/fuzz-probe
    RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(works TRUE)
  else()
    set(works FALSE)
  endif()
  set(TAV_FUZZ_WORKS ${works} CACHE INTERNAL "clang builds libFuzzer targets with the sanitizers")
  set(TAV_FUZZ_CXX_PROBED ${TAV_FUZZ_CXX} CACHE INTERNAL "")
endif()

if(TAV_FUZZ_CXX AND TAV_FUZZ_WORKS)
  ExternalProject_Add(tav_fuzz
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${tav_fuzz_bin}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TAV_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    EXCLUDE_FROM_ALL TRUE)
  # Built on demand by the first fuzz test rather than by every build.
  add_test(NAME fuzz.build COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target tav_fuzz)
  set_tests_properties(fuzz.build PROPERTIES LABELS fuzz TIMEOUT 900 FIXTURES_SETUP tav_fuzz_targets RESOURCE_LOCK timing)
  foreach(name ${tav_fuzz_names})
    # New inputs go to a corpus in the build tree; the seeds in the repository stay as they are.
    file(MAKE_DIRECTORY ${tav_fuzz_work}/${name})
    add_test(NAME fuzz.${name}
      COMMAND ${tav_fuzz_bin}/${name}_fuzz -max_total_time=20 -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix=${tav_fuzz_work}/${name}-
        ${tav_fuzz_work}/${name} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120 FIXTURES_REQUIRED tav_fuzz_targets RESOURCE_LOCK timing)
  endforeach()
else()
  foreach(name ${tav_fuzz_names})
    add_test(NAME fuzz.${name}
      COMMAND sh -c "echo 'clang++ with libFuzzer is not installed (scripts/setup.sh): skipped'; exit 77")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz SKIP_RETURN_CODE 77)
  endforeach()
endif()
