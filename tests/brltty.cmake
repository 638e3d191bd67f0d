# A private BRLTTY for the braille display tests: its Virtual driver connects
# to the display that each test plays, so each test starts its BRLTTY through
# scripts/brltty-server.sh once its display listens, and stops it at the end.
# The cleanup below ends one that a crashed test left behind. The folder is
# short and fixed per build tree (unix socket paths are limited to 108 bytes),
# and so is the BrlAPI port, whose socket lies in the machine's /var/lib/BrlAPI.
string(MD5 tav_brltty_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${tav_brltty_hash}" 0 12 tav_brltty_dir_hash)
string(SUBSTRING "${tav_brltty_hash}" 0 2 tav_brltty_port_hash)
math(EXPR tav_brltty_port "0x${tav_brltty_port_hash} % 50 + 40")
set(tav_brltty_dir "/tmp/tav-brltty-${tav_brltty_dir_hash}")
set(tav_brltty_env
  "TAV_BRLTTY_DIR=${tav_brltty_dir}" "TAV_BRLTTY_PORT=${tav_brltty_port}"
  "TAV_BRLTTY_DISPLAY=${tav_brltty_dir}/display.sock")

add_test(NAME brltty.server.stop COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/brltty-server.sh stop)
set_tests_properties(brltty.server.stop PROPERTIES
  FIXTURES_CLEANUP brltty_server TIMEOUT 60 LABELS integration ENVIRONMENT "${tav_brltty_env}")

if(TEST integration.brltty_display_test)
  set_tests_properties(integration.brltty_display_test PROPERTIES
    FIXTURES_REQUIRED brltty_server RESOURCE_LOCK "timing;brltty_server" TIMEOUT 300
    ENVIRONMENT "${tav_brltty_env};BRLAPI_HOST=:${tav_brltty_port};BRLAPI_AUTH=keyfile:${tav_brltty_dir}/brlapi.key;QT_QPA_PLATFORM=offscreen;ALSOFT_DRIVERS=null")
endif()
