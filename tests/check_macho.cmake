# Checks the binary FILE of a macOS bundle slice by slice (llvm-objdump's Mach-O
# output, LIPO for the slices): exactly the architectures ARCHS, each a
# bundle (MH_BUNDLE, what Unity loads) built for macOS MIN_OS, exporting
# exactly the names of EXPECTED (cmake/exports.txt), loading libSystem and
# nothing else, the arm64 slice signed (Apple silicon refuses unsigned
# code; PYTHON runs macho_signature.py to compare its page hashes); that no build machine path (SOURCE_DIR, BINARY_DIR) is inside; and
# that the bundle's PLIST names FILE as its executable and MIN_OS as its
# minimum system.
include(${CMAKE_CURRENT_LIST_DIR}/binary_checks.cmake)

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

run(archs ${LIPO} -archs ${FILE})
string(STRIP "${archs}" archs)
string(REPLACE " " ";" archs "${archs}")
require_same_names(ARCHS archs "${FILE} holds other architectures" "missing" "extra")

file(STRINGS ${EXPECTED} expected)
list(LENGTH expected expected_count)
foreach(arch IN LISTS ARCHS)
  run(headers ${OBJDUMP} --macho --arch=${arch} --private-headers ${FILE})
  if(NOT headers MATCHES "\n *MH_MAGIC_64 +[A-Z0-9_]+ +[A-Z0-9_]+ +[x0-9A-Fa-f]+ +BUNDLE ")
    message(FATAL_ERROR "the ${arch} slice is not a bundle (MH_BUNDLE):\n${headers}")
  endif()
  # One build version: macOS, the minimum system MIN_OS.
  string(REGEX MATCHALL "cmd LC_BUILD_VERSION\n[^\n]*\n *platform [^\n]*\n *sdk [^\n]*\n *minos [^\n]*"
    builds "${headers}")
  list(LENGTH builds build_count)
  if(NOT build_count EQUAL 1)
    message(FATAL_ERROR "the ${arch} slice has ${build_count} LC_BUILD_VERSION commands")
  endif()
  if(NOT builds MATCHES "platform macos\n *sdk ([0-9.]+)\n *minos ([0-9.]+)$"
     OR NOT CMAKE_MATCH_2 VERSION_EQUAL MIN_OS)
    message(FATAL_ERROR "the ${arch} slice is not built for macOS ${MIN_OS}:\n${builds}")
  endif()
  set(sdk ${CMAKE_MATCH_1})
  # The libraries it loads: libSystem alone (zlib and libc++ are inside).
  string(REGEX MATCHALL "cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB\n[^\n]*\n *name [^ ]+"
    loads "${headers}")
  set(dylibs "")
  foreach(load IN LISTS loads)
    string(REGEX REPLACE ".* name " "" dylib "${load}")
    list(APPEND dylibs ${dylib})
  endforeach()
  if(NOT dylibs STREQUAL "/usr/lib/libSystem.B.dylib")
    message(FATAL_ERROR "the ${arch} slice loads ${dylibs}, not /usr/lib/libSystem.B.dylib alone")
  endif()
  if(headers MATCHES "cmd LC_RPATH")
    message(FATAL_ERROR "the ${arch} slice has a run path")
  endif()
  set(signed no)
  if(headers MATCHES "cmd LC_CODE_SIGNATURE")
    set(signed yes)
  endif()
  if(arch STREQUAL "arm64" AND NOT signed)
    message(FATAL_ERROR "the arm64 slice has no code signature (LC_CODE_SIGNATURE)")
  endif()

  run(trie ${OBJDUMP} --macho --arch=${arch} --exports-trie ${FILE})
  string(REGEX MATCHALL "\n0x[0-9A-Fa-f]+ +_[A-Za-z_0-9]+" entries "${trie}")
  set(actual "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".* _" "" name "${entry}")
    list(APPEND actual ${name})
  endforeach()
  string(REGEX MATCHALL "\n0x[0-9A-Fa-f]+ +[^\n]+" all_entries "${trie}")
  list(LENGTH all_entries all_count)
  list(LENGTH actual count)
  if(NOT all_count EQUAL count)
    message(FATAL_ERROR "the ${arch} slice exports names that are not C functions:\n${trie}")
  endif()
  require_same_names(expected actual "the ${arch} slice's exports differ" "missing" "extra")
  message(STATUS "${arch}: bundle, macOS ${MIN_OS} (SDK ${sdk}), ${count} exports, "
    "loads ${dylibs}, signed: ${signed}")
endforeach()

execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/macho_signature.py ${FILE}
  OUTPUT_VARIABLE signatures RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT signatures MATCHES "(^|\n)arm64 ad-hoc ")
  message(FATAL_ERROR "the arm64 slice's signature does not hold (${rc}):\n${signatures}")
endif()
string(STRIP "${signatures}" signatures)
string(REPLACE "\n" "; " signatures "${signatures}")
message(STATUS "signatures: ${signatures}")

file(READ ${PLIST} plist)
get_filename_component(executable ${FILE} NAME)
foreach(pair "CFBundleExecutable=${executable}" "LSMinimumSystemVersion=${MIN_OS}"
             "CFBundlePackageType=BNDL")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  if(NOT plist MATCHES "<key>${key}</key>[ \t\n]*<string>${value}</string>")
    message(FATAL_ERROR "${PLIST} does not give ${key} as ${value}")
  endif()
endforeach()

require_no_build_paths(${FILE} ${SOURCE_DIR} ${BINARY_DIR})
require_no_build_paths(${PLIST} ${SOURCE_DIR} ${BINARY_DIR})
file(SIZE ${FILE} size)
message(STATUS "${FILE}: ${size} bytes, no build machine path")
