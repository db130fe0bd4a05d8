# The bundle's link (zig-macos.cmake): ld64.lld through zig-macos-bundle.sh,
# in place of the compiler driver, which cannot make a bundle.
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "${CMAKE_CURRENT_LIST_DIR}/zig-macos-bundle.sh ${TARVO_ZIG} ${TARVO_ZIG_TARGET} ${TARVO_MACOS_ARCH} ${TARVO_MACOS_SDK} ${TARVO_LD64} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
