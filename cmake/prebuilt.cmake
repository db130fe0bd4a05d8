# The prebuilt libraries that nothing here can run, built by zig in builds
# of their own and checked to the symbol by this build's tests:
#   TARVO_PREBUILT=macos          tarvoDll.bundle, x86_64 and arm64 in one binary
#   TARVO_PREBUILT=windows-arm64  tarvoDll.dll for Windows on arm64
# Each slice is the library alone (no tests, tool or demo: their code cannot
# run here), with zlib compiled from Debian's sources and linked in.
include(ExternalProject)

# Debian's zlib sources, unpacked once into the build tree (the deb-src
# entry added where the machine lacks one).
if(NOT TARVO_ZLIB_SOURCE_DIR)
  execute_process(
    COMMAND bash -c "source scripts/lib/packages.sh && source scripts/lib/sources.sh && debian_source zlib \"$1\"" -
      ${PROJECT_BINARY_DIR}/third_party
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE TARVO_ZLIB_SOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${TARVO_ZLIB_SOURCE_DIR}/zlib.h)
    message(FATAL_ERROR "Debian's zlib sources could not be unpacked into "
      "${PROJECT_BINARY_DIR}/third_party (see above); or give -DTARVO_ZLIB_SOURCE_DIR=<zlib sources>")
  endif()
endif()

# One zig build of zlib and of the library for the toolchain file, in
# <build>/<name>; the library is <build>/<name>/build/<file>.
function(tarvo_prebuilt_slice name toolchain file)
  set(dir ${PROJECT_BINARY_DIR}/${name})
  set(toolchain ${PROJECT_SOURCE_DIR}/cmake/${toolchain})
  ExternalProject_Add(zlib_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/zlib
    BINARY_DIR ${dir}/zlib-build
    INSTALL_DIR ${dir}/zlib
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
      -DZLIB_SOURCE_DIR=${TARVO_ZLIB_SOURCE_DIR} -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>)
  ExternalProject_Add(tarvo_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}/build
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_CLI=OFF
      -DTARVO_BUILD_EXAMPLES=OFF -DTARVO_INSTALL=OFF
      -DZLIB_INCLUDE_DIR=${dir}/zlib/include -DZLIB_LIBRARY=${dir}/zlib/lib/libz.a
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target tarvoDll
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/build/${file}
    INSTALL_COMMAND ""
    DEPENDS zlib_${name})
endfunction()

enable_testing()
set(TARVO_PREBUILT_CHECK ${CMAKE_COMMAND} -DEXPECTED=${PROJECT_SOURCE_DIR}/cmake/exports.txt
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${PROJECT_BINARY_DIR})

if(TARVO_PREBUILT STREQUAL "macos")
  find_program(TARVO_LIPO llvm-lipo-14 REQUIRED)
  find_program(TARVO_OBJDUMP llvm-objdump-14 REQUIRED)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(slices "")
  foreach(arch x86_64 arm64)
    tarvo_prebuilt_slice(macos-${arch} zig-macos-${arch}.cmake tarvoDll.bundle)
    list(APPEND slices ${PROJECT_BINARY_DIR}/macos-${arch}/build/tarvoDll.bundle)
  endforeach()
  # The bundle as Xcode makes one and Unity's manual describes: a folder
  # with the universal binary in Contents/MacOS and an Info.plist naming it.
  set(bundle ${PROJECT_BINARY_DIR}/tarvoDll.bundle)
  set(binary ${bundle}/Contents/MacOS/tarvoDll)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Info.plist.in ${bundle}/Contents/Info.plist @ONLY)
  add_custom_command(OUTPUT ${binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/MacOS
    COMMAND ${TARVO_LIPO} -create ${slices} -output ${binary}
    DEPENDS ${slices} tarvo_macos-x86_64 tarvo_macos-arm64
    COMMENT "Joining the x86_64 and arm64 slices into tarvoDll.bundle")
  add_custom_target(tarvoDll_universal ALL DEPENDS ${binary})
  add_test(NAME macos_bundle
    COMMAND ${TARVO_PREBUILT_CHECK} -DFILE=${binary} -DPLIST=${bundle}/Contents/Info.plist
      -DOBJDUMP=${TARVO_OBJDUMP} -DLIPO=${TARVO_LIPO} -DPYTHON=${Python3_EXECUTABLE}
      "-DARCHS=x86_64;arm64" -DMIN_OS=11.0
      -P ${PROJECT_SOURCE_DIR}/tests/check_macho.cmake)
elseif(TARVO_PREBUILT STREQUAL "windows-arm64")
  find_program(TARVO_READOBJ llvm-readobj-14 REQUIRED)
  tarvo_prebuilt_slice(windows-arm64 zig-windows-arm64.cmake tarvoDll.dll)
  set(dll ${PROJECT_BINARY_DIR}/tarvoDll.dll)
  add_custom_command(OUTPUT ${dll}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/windows-arm64/build/tarvoDll.dll ${dll}
    DEPENDS ${PROJECT_BINARY_DIR}/windows-arm64/build/tarvoDll.dll tarvo_windows-arm64)
  add_custom_target(tarvoDll_arm64 ALL DEPENDS ${dll})
  add_test(NAME windows_arm64_dll
    COMMAND ${TARVO_PREBUILT_CHECK} -DFILE=${dll} -DREADOBJ=${TARVO_READOBJ} -DMACHINE=ARM64
      -P ${PROJECT_SOURCE_DIR}/tests/check_coff.cmake)
else()
  message(FATAL_ERROR "TARVO_PREBUILT is macos or windows-arm64, not '${TARVO_PREBUILT}'")
endif()
