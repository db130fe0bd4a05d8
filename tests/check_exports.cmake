# Compares the defined dynamic symbols (ELF) or the export table (PE) of LIB
# with the names of EXPECTED (cmake/exports.txt), which must be exactly the
# functions that HEADER declares TARVO_API; on Windows also checks that the
# DLL imports nothing but system DLLs.

include(${CMAKE_CURRENT_LIST_DIR}/binary_checks.cmake)

file(STRINGS ${EXPECTED} expected)
list(LENGTH expected expected_count)
set(unique ${expected})
list(REMOVE_DUPLICATES unique)
list(LENGTH unique unique_count)
if(NOT unique_count EQUAL expected_count)
  message(FATAL_ERROR "${EXPECTED} names an export twice")
endif()

file(READ ${HEADER} header)
string(REGEX MATCHALL "\nTARVO_API [^;(]*[ *]([A-Za-z_0-9]+)\\(" declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *]([A-Za-z_0-9]+)\\($" "\\1" name "${declaration}")
  list(APPEND declared ${name})
endforeach()
require_same_names(declared expected "${HEADER} and ${EXPECTED} differ" "declared only"
  "listed only")

if(WINDOWS)
  execute_process(COMMAND ${OBJDUMP} -p ${LIB} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed: ${rc}")
  endif()
  # The table's lines read "\t[   3] name" up to the next empty line. The
  # brackets go before the text becomes a list: CMake would not split a list
  # inside unbalanced brackets.
  set(heading "[Ordinal/Name Pointer] Table\n")
  string(FIND "${dump}" "${heading}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no export table in ${LIB}")
  endif()
  string(LENGTH "${heading}" heading_length)
  math(EXPR at "${at} + ${heading_length}")
  string(SUBSTRING "${dump}" ${at} -1 table)
  string(FIND "${table}" "\n\n" end)
  string(SUBSTRING "${table}" 0 ${end} table)
  string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\][ \t]+([^\n]*)" "\\1" table "${table}")
  if(table MATCHES "[][;]")
    message(FATAL_ERROR "unexpected export table lines:\n${table}")
  endif()
  string(REPLACE "\n" ";" actual "${table}")

  # The game loads the DLL from its Plugins folder with nothing beside it:
  # every import must be one of Windows' own DLLs (TARVO_SYSTEM_DLLS).
  string(REGEX MATCH "Name[ \t]+[0-9a-fA-F]+ ([^\n]+)\n" _ "${dump}")
  if(NOT CMAKE_MATCH_1 STREQUAL "tarvoDll.dll")
    message(FATAL_ERROR "the export table names the module '${CMAKE_MATCH_1}', not tarvoDll.dll")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll_lower)
    if(NOT dll_lower MATCHES "${TARVO_SYSTEM_DLLS}")
      message(FATAL_ERROR "${LIB} imports ${dll}, which is not a system DLL")
    endif()
  endforeach()
  string(REPLACE "DLL Name: " "" imports "${imports}")
  message(STATUS "imports: ${imports}")
else()
  execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed: ${rc}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(actual "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
      list(APPEND actual ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

require_same_names(expected actual "exports differ" "missing" "extra")
list(LENGTH actual n)
message(STATUS "${n} exports, as ${EXPECTED} and the header list them")
