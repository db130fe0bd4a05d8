# The C# package's tests, run by Mono's NUnit against the freshly built
# library (CTest test "csharp"). Only where the library can be loaded into
# Mono: not a cross build, not a sanitizer build.
if(CMAKE_CROSSCOMPILING OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  return()
endif()

find_program(TARVO_MCS mcs)
find_program(TARVO_MONO mono)
set(TARVO_NUNIT_FRAMEWORK /usr/lib/cli/nunit.framework-2.6.3/nunit.framework.dll
  CACHE FILEPATH "NUnit 2.6 framework assembly the C# tests compile against")
set(TARVO_NUNIT_CONSOLE_RUNNER /usr/lib/cli/nunit-console-runner-2.6.3/nunit-console-runner.dll
  CACHE FILEPATH "NUnit 2.6 console runner assembly (nunit-console's) that runs the C# tests")

add_test(NAME csharp
  COMMAND ${CMAKE_COMMAND}
    -DMCS=${TARVO_MCS}
    -DMONO=${TARVO_MONO}
    -DNUNIT_CONSOLE_RUNNER=${TARVO_NUNIT_CONSOLE_RUNNER}
    -DNUNIT_FRAMEWORK=${TARVO_NUNIT_FRAMEWORK}
    -DLIB=$<TARGET_FILE:tarvoDll>
    -DVERSION=${PROJECT_VERSION}
    -DPACKAGE=${PROJECT_SOURCE_DIR}/unity/com.tarvo.native
    -DEXPORTS=${PROJECT_SOURCE_DIR}/cmake/exports.txt
    -DHEADER=${PROJECT_SOURCE_DIR}/include/tarvo/tarvo.h
    -DOUT=${PROJECT_BINARY_DIR}/csharp
    -P ${PROJECT_SOURCE_DIR}/unity/run_csharp_tests.cmake)
set_tests_properties(csharp PROPERTIES TIMEOUT 300)

# The runtime as each Unity target compiles it (against stand-ins of the
# engine's types), and what a player for it does at start, quit and first
# call.
add_test(NAME csharp_players
  COMMAND ${CMAKE_COMMAND}
    -DMCS=${TARVO_MCS}
    -DNUNIT_FRAMEWORK=${TARVO_NUNIT_FRAMEWORK}
    -DLIB=$<TARGET_FILE:tarvoDll>
    -DPACKAGE=${PROJECT_SOURCE_DIR}/unity/com.tarvo.native
    -DOUT=${PROJECT_BINARY_DIR}/csharp-players
    -P ${PROJECT_SOURCE_DIR}/unity/run_player_builds.cmake)
set_tests_properties(csharp_players PROPERTIES TIMEOUT 300)

# The asset sample's data against what the tool writes today.
if(TARGET tarvo)
  add_test(NAME sample_data
    COMMAND ${CMAKE_COMMAND}
      -DTARVO=$<TARGET_FILE:tarvo>
      -DDATA=${PROJECT_SOURCE_DIR}/unity/sample-data/ReadAssetBlock
      -DSAMPLE=${PROJECT_SOURCE_DIR}/unity/com.tarvo.native/Samples~/ReadAssetBlock
      -DOUT=${PROJECT_BINARY_DIR}/sample-data
      -P ${PROJECT_SOURCE_DIR}/unity/check_sample_data.cmake)
endif()
