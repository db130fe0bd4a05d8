# Checks a Windows DLL that nothing here can load (llvm-readobj's output):
# a DLL for the processor MACHINE (ARM64), exporting exactly the names of
# EXPECTED (cmake/exports.txt), importing only Windows' own DLLs, loadable
# on Windows 10 (the first Windows on arm64), and holding no build machine
# path (SOURCE_DIR, BINARY_DIR).
include(${CMAKE_CURRENT_LIST_DIR}/binary_checks.cmake)

execute_process(COMMAND ${READOBJ} --file-headers --coff-exports --coff-imports ${FILE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "llvm-readobj failed (${rc}): ${err}")
endif()

if(NOT dump MATCHES "\n *Machine: IMAGE_FILE_MACHINE_${MACHINE} ")
  message(FATAL_ERROR "${FILE} is not for ${MACHINE}:\n${dump}")
endif()
if(NOT dump MATCHES "\n *IMAGE_FILE_DLL ")
  message(FATAL_ERROR "${FILE} is not a DLL")
endif()
# A system older than the subsystem version refuses the DLL.
string(REGEX MATCH "MajorSubsystemVersion: ([0-9]+)\n *MinorSubsystemVersion: ([0-9]+)" _ "${dump}")
set(subsystem "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
if(NOT CMAKE_MATCH_1 OR subsystem VERSION_GREATER 10.0)
  message(FATAL_ERROR "${FILE} needs Windows ${subsystem}, not 10.0 or older")
endif()

string(REGEX MATCHALL "\nExport {\n *Ordinal: [0-9]+\n *Name: [^\n]+" exports "${dump}")
set(actual "")
foreach(export IN LISTS exports)
  string(REGEX REPLACE ".*Name: " "" name "${export}")
  list(APPEND actual ${name})
endforeach()
string(REGEX MATCHALL "\nExport {" all_exports "${dump}")
list(LENGTH all_exports all_count)
list(LENGTH actual count)
if(NOT all_count EQUAL count)
  message(FATAL_ERROR "${FILE} exports entries without a name")
endif()
file(STRINGS ${EXPECTED} expected)
require_same_names(expected actual "${FILE}'s exports differ" "missing" "extra")

string(REGEX MATCHALL "\n(Delay)?Import {\n *Name: [^\n]+" imports "${dump}")
set(dlls "")
foreach(import IN LISTS imports)
  string(REGEX REPLACE ".*Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower MATCHES "${TARVO_SYSTEM_DLLS}")
    message(FATAL_ERROR "${FILE} imports ${dll}, which is not a system DLL")
  endif()
  list(APPEND dlls ${dll})
endforeach()
if(NOT dlls)
  message(FATAL_ERROR "no imports found in ${FILE}:\n${dump}")
endif()

require_no_build_paths(${FILE} ${SOURCE_DIR} ${BINARY_DIR})
file(SIZE ${FILE} size)
list(JOIN dlls " " dlls)
message(STATUS "${FILE}: ${MACHINE} DLL, subsystem ${subsystem}, ${count} exports, "
  "imports ${dlls}; ${size} bytes, no build machine path")
