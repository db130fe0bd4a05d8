# The Windows test programs (and the demo, when a test runs it) run under
# Wine through cmake/wine-run.sh, one Wine start per program.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # Debian installs wine64 outside PATH.
  find_program(TARVO_WINE64 NAMES wine64 wine
    PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TARVO_WINE64)
    message(FATAL_ERROR "wine64 not found: the Windows test programs need it "
      "(Debian package wine64), or configure with -DTARVO_BUILD_TESTS=OFF")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${TARVO_WINE64} ${PROJECT_BINARY_DIR}/wine)
endif()
