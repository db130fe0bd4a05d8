# Windows on arm64, built by zig (clang, mingw-w64's headers and import
# libraries, libc++, the Universal C Runtime): tarvoDll.dll alone, in the
# windows-arm64 preset (cmake/prebuilt.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(TARVO_ZIG_TARGET aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
