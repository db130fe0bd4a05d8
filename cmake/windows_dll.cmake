# What the Windows build adds to tarvoDll.dll (included after the target is
# defined).

# The export table is exactly cmake/exports.txt, under the undecorated names
# that the game's DllImport declarations look up.
set(TARVO_DEF_FILE ${PROJECT_BINARY_DIR}/tarvoDll.def)
list(JOIN TARVO_EXPORTS "\n    " TARVO_DEF_LINES)
file(CONFIGURE OUTPUT ${TARVO_DEF_FILE}
  CONTENT "LIBRARY tarvoDll.dll\nEXPORTS\n    ${TARVO_DEF_LINES}\n")
target_sources(tarvoDll PRIVATE ${TARVO_DEF_FILE})
# Nothing of the statically linked runtime (libstdc++, winpthread, zlib) may
# join the export table. zig's driver has no --exclude-libs: there the .def
# file alone decides (the export checks see that it does).
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:--exclude-libs,ALL" TARVO_HAVE_EXCLUDE_LIBS)
if(TARVO_HAVE_EXCLUDE_LIBS)
  target_link_options(tarvoDll PRIVATE "LINKER:--exclude-libs,ALL")
endif()

# The AVX2 scan kernels, chosen at run time where the processor has them.
# Windows keeps the stack at 16 bytes and GCC does not realign it for
# 256-bit values, so an aligned move of a spilled or addressed 256-bit value
# can fault. The assembler's -muse-unaligned-vector-move (binutils 2.38 and
# later) writes every aligned vector move of the kernels' translation unit as
# an unaligned one (no slower on aligned data on any recent processor), which
# makes the kernels safe whatever the compiler emits (Debian's mingw-w64 GCC
# already avoids such moves by a patch of its own; other builds of it do
# not). Without that option the DLL keeps the SSE2 kernels.
# (Windows on arm64 has no x86 kernels to choose from.)
include(CheckCXXCompilerFlag)
string(REGEX MATCH "^(x86_64|AMD64|i[3-6]86)$" TARVO_WINDOWS_X86 "${CMAKE_SYSTEM_PROCESSOR}")
if(TARVO_WINDOWS_X86)
  check_cxx_compiler_flag(-Wa,-muse-unaligned-vector-move TARVO_HAVE_UNALIGNED_VECTOR_MOVES)
endif()
if(TARVO_HAVE_UNALIGNED_VECTOR_MOVES)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/rectpack/x86/kernels_avx2.cpp
    TARGET_DIRECTORY tarvo_objects APPEND PROPERTY
    COMPILE_OPTIONS -Wa,-muse-unaligned-vector-move)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/rectpack/x86/kernels_avx2.cpp
    TARGET_DIRECTORY tarvo_objects APPEND PROPERTY
    COMPILE_DEFINITIONS TARVO_UNALIGNED_VECTOR_MOVES=1)
elseif(TARVO_WINDOWS_X86)
  message(WARNING "The assembler lacks -muse-unaligned-vector-move (binutils 2.38 "
    "or later): the Windows DLL will use the SSE2 scan kernels only.")
endif()

if(TARVO_BUILD_TESTS)
  include(${PROJECT_SOURCE_DIR}/cmake/wine.cmake)
endif()

# No link time stamp in the PE header: two builds of one commit give the
# same bytes (the package's tarball is compared across clean builds). zig's
# driver refuses the option.
check_linker_flag(CXX "LINKER:--no-insert-timestamp" TARVO_HAVE_NO_INSERT_TIMESTAMP)
if(TARVO_HAVE_NO_INSERT_TIMESTAMP)
  target_link_options(tarvoDll PRIVATE "LINKER:--no-insert-timestamp")
endif()

# The check of that: the DLL alone, built in two fresh folders at different
# paths, must come out byte for byte the same.
if(TARVO_BUILD_TESTS)
  add_test(NAME dll_reproducible
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DGENERATOR=${CMAKE_GENERATOR}
      -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -DOUT=${PROJECT_BINARY_DIR}/dll-reproducible
      -P ${PROJECT_SOURCE_DIR}/tests/check_reproducible_dll.cmake)
  set_tests_properties(dll_reproducible PROPERTIES TIMEOUT 900)
endif()
