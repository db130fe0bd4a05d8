# Cross build for 32-bit ARM Linux (armv7, hard float) with Debian's
# g++-arm-linux-gnueabihf, the nearest this machine has to Android's
# armeabi-v7a; zlib is Debian's own for armhf (multiarch zlib1g-dev:armhf,
# in /usr/lib/arm-linux-gnueabihf). Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

find_program(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++ REQUIRED)

# Libraries come only from the armhf directories: the build machine's
# x86-64 ones must never satisfy a search.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# The C++ runtime for armhf is the cross toolchain's, under
# /usr/arm-linux-gnueabihf with its own loader and libc; qemu takes the loader
# from there (-L) and the program must take that libc too, not the
# multiarch one in /lib/arm-linux-gnueabihf that the loader would otherwise
# find (a loader and libc of two builds hang in the first pthread_create).
# zlib comes from the multiarch directories.
find_program(TARVO_QEMU_ARM qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVO_QEMU_ARM} -L /usr/arm-linux-gnueabihf
  -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)
