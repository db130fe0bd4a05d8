# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; zlib
# is Debian's own for arm64 (multiarch zlib1g-dev:arm64, in
# /usr/lib/aarch64-linux-gnu). Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER aarch64-linux-gnu-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++ REQUIRED)

# Libraries come only from the arm64 directories: the build machine's
# x86-64 ones must never satisfy a search.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# The C++ runtime for arm64 is the cross toolchain's, under
# /usr/aarch64-linux-gnu with its own loader and libc; qemu takes the loader
# from there (-L) and the program must take that libc too, not the
# multiarch one in /lib/aarch64-linux-gnu that the loader would otherwise
# find (a loader and libc of two builds hang in the first pthread_create).
# zlib comes from the multiarch directories.
find_program(TARVO_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVO_QEMU_AARCH64} -L /usr/aarch64-linux-gnu
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
