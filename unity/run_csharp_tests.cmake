# Compiles the package's runtime and test assemblies with mcs, then runs the
# tests with NUnit's console runner (NUnitRunner.cs) beside a copy of the
# built library (Mono looks for "libtarvoDll.so" in the assembly's own
# directory first).
foreach(tool MCS MONO NUNIT_CONSOLE_RUNNER)
  if(NOT ${tool} OR NOT EXISTS "${${tool}}")
    message(FATAL_ERROR "${tool} not found: install mono-mcs, mono-runtime, nunit-console and "
                        "libnunit-cil-dev (scripts/test does so when run as root)")
  endif()
endforeach()

# The package ships with the library it binds: one version for both.
file(READ ${PACKAGE}/package.json manifest)
string(JSON package_version GET "${manifest}" version)
if(NOT package_version STREQUAL VERSION)
  message(FATAL_ERROR "package.json has version ${package_version}, the library ${VERSION}")
endif()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB runtime_sources ${PACKAGE}/Runtime/*.cs)
file(GLOB test_sources ${PACKAGE}/Tests/Runtime/*.cs)
# Tests of the samples' data, with the descriptor file the asset sample ships.
file(GLOB sample_test_sources ${CMAKE_CURRENT_LIST_DIR}/tests/*.cs)
list(APPEND test_sources ${sample_test_sources} "${PACKAGE}/Samples~/ReadAssetBlock/LevelBlocks.cs")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

set(flags -nologo -unsafe -langversion:7.2 -warnaserror -debug -target:library)
run(${MCS} ${flags} -out:${OUT}/Tarvo.Native.dll ${runtime_sources})
run(${MCS} ${flags} -r:${OUT}/Tarvo.Native.dll -r:${NUNIT_FRAMEWORK} -r:System.Core.dll
    -out:${OUT}/Tarvo.Native.Tests.dll ${test_sources})
file(COPY ${LIB} DESTINATION ${OUT})

set(ENV{TARVO_EXPORTS_FILE} ${EXPORTS})
set(ENV{TARVO_HEADER_FILE} ${HEADER})
set(ENV{TARVO_SAMPLES_DIR} "${PACKAGE}/Samples~")
set(ENV{TARVO_SAMPLE_SOURCES_DIR} ${CMAKE_CURRENT_LIST_DIR}/sample-data)
run(${MCS} -nologo -warnaserror -out:${OUT}/NUnitRunner.exe -r:${NUNIT_CONSOLE_RUNNER}
    ${CMAKE_CURRENT_LIST_DIR}/NUnitRunner.cs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/NUnitRunner.exe.config ${OUT}/NUnitRunner.exe.config COPYONLY)
# The whole run takes seconds; a test that hangs is named by the last label.
set(limit 120)
execute_process(COMMAND ${MONO} ${OUT}/NUnitRunner.exe -nologo -noshadow -labels -xml=${OUT}/TestResult.xml
                        ${OUT}/Tarvo.Native.Tests.dll
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc TIMEOUT ${limit})
if(rc MATCHES "timeout")
  message(FATAL_ERROR "the C# tests did not end within ${limit} s: the test labelled last hangs")
elseif(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C# tests failed (${rc})")
endif()
