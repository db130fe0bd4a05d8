# The tarvo tool's tests: one program that runs the commands in-process (the
# tables of cases), and one script that starts the real executable a few
# times for what only a process shows: exit statuses and binary standard
# streams.
if(NOT TARGET tarvo_cli)
  return()
endif()
file(GLOB TARVO_CLI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(tarvo_cli_tests ${TARVO_CLI_TEST_SOURCES} ${TARVO_TEST_SUPPORT})
target_include_directories(tarvo_cli_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarvo_cli_tests PRIVATE tarvo_cli GTest::gtest GTest::gtest_main)
# The executable itself, for the tests that send it signals.
target_compile_definitions(tarvo_cli_tests PRIVATE TARVO_TOOL_PATH="$<TARGET_FILE:tarvo>"
  TARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# qemu-user cannot start a foreign executable through exec without binfmt
# support, which a cross build's machine need not have.
if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
  target_compile_definitions(tarvo_cli_tests PRIVATE TARVO_TOOL_EMULATED=1)
endif()
add_test(NAME cli COMMAND tarvo_cli_tests --gtest_brief=1)
set_tests_properties(cli PROPERTIES TIMEOUT 900)

# The emulator is a list; it reaches the script as one argument.
string(REPLACE ";" "|" TARVO_CLI_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
add_test(NAME cli_process
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tarvo> "-DEMULATOR=${TARVO_CLI_EMULATOR}"
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/cli-process
    -P ${CMAKE_CURRENT_LIST_DIR}/process_test.cmake)
set_tests_properties(cli_process PROPERTIES TIMEOUT 300)

# The atlas's json-hash layout and PNG read back by Python's own json and zlib
# modules, as an engine's loader reads them, not by the tool's code.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME cli_atlas_json_hash
    # The host's interpreter by path: as a target, a cross build's emulator
    # would be put in front of it.
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/atlas_json_hash_test.py
      $<TARGET_FILE:tarvo> ${CMAKE_CURRENT_BINARY_DIR}/cli-atlas-json-hash "${TARVO_CLI_EMULATOR}")
  set_tests_properties(cli_atlas_json_hash PROPERTIES TIMEOUT 300)
endif()
