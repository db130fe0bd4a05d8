# The suite built by zig (clang, libc++) for x86-64 Linux, run natively: the
# compiler of the macOS and Windows arm64 libraries, on a target where its
# output can run here. glibc 2.17's symbols, as the GCC build keeps.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVO_ZIG_TARGET x86_64-linux-gnu.2.17)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

# zlib is Debian's (zlib1g-dev), linked as the GCC build links it.
tarvo_zig_system_zlib(/usr/lib/x86_64-linux-gnu/libz.so)
