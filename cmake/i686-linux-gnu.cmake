# Build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu; zlib is
# Debian's own for i386 (multiarch zlib1g-dev:i386). The programs run on
# the x86-64 build machine itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

find_program(CMAKE_C_COMPILER i686-linux-gnu-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER i686-linux-gnu-g++ REQUIRED)

# Every x86 processor that runs a current game has SSE2: the vector scan
# kernels serve, and floating point is the same as on x86-64 instead of
# the x87's extended precision.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

# Debian has the i386 C++ runtime only as the cross toolchain's, in
# /usr/i686-linux-gnu/lib beside a second libc that must not replace the
# system's one (threads hang when its loader and libc differ). The tests
# find libstdc++ alone in <build>/i386-runtime, which tests/CMakeLists.txt
# links and the linux-i686 test preset puts on LD_LIBRARY_PATH.
set(TARVO_TEST_RUNTIME_LIBRARIES /usr/i686-linux-gnu/lib/libstdc++.so.6)
set(TARVO_TEST_RUNTIME_DIR i386-runtime)
