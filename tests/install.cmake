# The installed program. Both tests share the system tests' desktop rig
# (tests/system/installed.py) and never run beside the tests that measure time
# nor beside each other (lock "installs": they put the program in place).
#
# install.prefix: cmake --install into a fresh prefix, then a first start and a
#   second one as a user who may write neither there nor in the working folder.
# install.package: the Debian package installed with apt, started, purged;
#   needs root (CI runs as root), skipped without.
set(tav_install_artifacts ${CMAKE_CURRENT_BINARY_DIR}/install-artifacts)
add_test(NAME install.prefix
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/system/run.py
    --install-from ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR}
    --artifacts ${tav_install_artifacts} --deadline 100 installed.first-start-and-back)
set_tests_properties(install.prefix PROPERTIES
  LABELS "system;install" TIMEOUT 120 RESOURCE_LOCK "timing;installs")

add_test(NAME install.package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/system/package_test.sh
    ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${tav_install_artifacts})
set_tests_properties(install.package PROPERTIES
  LABELS install TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK "timing;installs")
