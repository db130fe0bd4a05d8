# One architecture of the macOS bundle, built by zig against its own macOS
# SDK stubs and libc++ (included by zig-macos-x86_64.cmake and
# zig-macos-arm64.cmake after they set TARVO_MACOS_ARCH). The two slices
# become one universal file in the macos preset (cmake/prebuilt.cmake).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${TARVO_MACOS_ARCH})
if(TARVO_MACOS_ARCH STREQUAL arm64)
  set(TARVO_ZIG_TARGET aarch64-macos.11.0)
else()
  set(TARVO_ZIG_TARGET x86_64-macos.11.0)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
# The minimum system is in the target; CMake must not add its own.
set(CMAKE_OSX_DEPLOYMENT_TARGET "")
set(CMAKE_OSX_SYSROOT "")
set(CMAKE_OSX_ARCHITECTURES "")

# The SDK whose stubs zig links against, as the binary's build version.
file(READ "${TARVO_ZIG_LIB_DIR}/libc/darwin/SDKSettings.json" sdk_settings)
string(REGEX MATCH "\"Version\" *: *\"([0-9.]+)\"" _ "${sdk_settings}")
set(TARVO_MACOS_SDK ${CMAKE_MATCH_1})
find_program(TARVO_LD64 ld64.lld-14 REQUIRED)
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/zig-macos-rules.cmake)
