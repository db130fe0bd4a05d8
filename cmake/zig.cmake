# What every zig build shares (included by the cmake/zig-*.cmake toolchains
# after they set CMAKE_SYSTEM_NAME, CMAKE_SYSTEM_PROCESSOR and
# TARVO_ZIG_TARGET): zig's clang with its own C library stubs and libc++,
# pinned to the version that scripts/lib/packages.sh installs.
set(TARVO_ZIG_VERSION 0.17.1)

# zig from the pip package ziglang: the copy that the scripts install, else
# the one that python3 imports.
if(NOT TARVO_ZIG)
  set(TARVO_ZIG_HOME "$ENV{HOME}/.cache/tarvo/ziglang-${TARVO_ZIG_VERSION}")
  if(EXISTS "${TARVO_ZIG_HOME}/ziglang/zig")
    set(TARVO_ZIG "${TARVO_ZIG_HOME}/ziglang/zig")
  else()
    execute_process(
      COMMAND python3 -c "import os, ziglang; print(os.path.dirname(ziglang.__file__))"
      OUTPUT_VARIABLE package_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(package_dir AND EXISTS "${package_dir}/zig")
      set(TARVO_ZIG "${package_dir}/zig")
    else()
      message(FATAL_ERROR "zig ${TARVO_ZIG_VERSION} not found: install it with "
        "'python3 -m pip install ziglang==${TARVO_ZIG_VERSION}' (scripts/test does)")
    endif()
  endif()
  execute_process(COMMAND "${TARVO_ZIG}" version OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT found STREQUAL TARVO_ZIG_VERSION)
    message(FATAL_ERROR "${TARVO_ZIG} is zig ${found}, not ${TARVO_ZIG_VERSION}")
  endif()
  set(TARVO_ZIG "${TARVO_ZIG}" CACHE FILEPATH "zig ${TARVO_ZIG_VERSION}" FORCE)
endif()
get_filename_component(TARVO_ZIG_LIB_DIR "${TARVO_ZIG}" DIRECTORY)
set(TARVO_ZIG_LIB_DIR "${TARVO_ZIG_LIB_DIR}/lib")

set(CMAKE_C_COMPILER "${TARVO_ZIG}" cc)
set(CMAKE_CXX_COMPILER "${TARVO_ZIG}" c++)
set(CMAKE_C_COMPILER_TARGET ${TARVO_ZIG_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TARVO_ZIG_TARGET})
find_program(CMAKE_AR llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB llvm-ranlib-14 REQUIRED)
# zig's debug builds add the undefined-behaviour checks of its own runtime;
# the builds here are checked by the sanitizer presets instead.
set(CMAKE_C_FLAGS_INIT "-fno-sanitize=all")
set(CMAKE_CXX_FLAGS_INIT "-fno-sanitize=all")
# zig's runtime libraries carry debug information that names the build
# machine's directories; a shipped library is linked without any.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--strip-debug")

# zig brings the target's C library headers and stubs; nothing of the build
# machine's may be searched.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH "${CMAKE_BINARY_DIR}/zig-root")

# zlib.h and zconf.h alone from the build machine (they are the same for
# every target): all of /usr/include would put glibc's headers before zig's.
# The system's libz.so, linked through a link in the build tree: that
# directory counts as the system's, so that it never becomes a run path.
function(tarvo_zig_system_zlib library)
  tarvo_zig_zlib_headers()
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/zig-root/lib")
  file(CREATE_LINK "${library}" "${CMAKE_BINARY_DIR}/zig-root/lib/libz.so" SYMBOLIC)
  list(APPEND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES "${CMAKE_BINARY_DIR}/zig-root/lib")
  set(CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES "${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES}" PARENT_SCOPE)
endfunction()

function(tarvo_zig_zlib_headers)
  set(dir "${CMAKE_BINARY_DIR}/zig-root/include")
  file(MAKE_DIRECTORY "${dir}")
  foreach(header zlib.h zconf.h)
    if(NOT EXISTS "/usr/include/${header}")
      message(FATAL_ERROR "/usr/include/${header} is missing (Debian package zlib1g-dev)")
    endif()
    file(CREATE_LINK "/usr/include/${header}" "${dir}/${header}" SYMBOLIC)
  endforeach()
endfunction()
