# The suite built by zig (clang, libc++) for 64-bit ARM Linux, run under
# qemu-user: the compiler of the macOS arm64 slice and the Windows arm64 DLL,
# for the same processor, on a system whose programs can run here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARVO_ZIG_TARGET aarch64-linux-gnu.2.17)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

# zlib is Debian's for arm64 (multiarch zlib1g-dev:arm64).
tarvo_zig_system_zlib(/usr/lib/aarch64-linux-gnu/libz.so)

# The programs need only glibc and zlib (libc++ is linked in): the loader
# and libc of Debian's arm64 cross toolchain, zlib from the multiarch
# directory, as in the GCC arm64 build.
find_program(TARVO_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVO_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib:/usr/lib/aarch64-linux-gnu)
