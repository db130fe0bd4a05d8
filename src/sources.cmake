# The library's sources, one folder per line group (paths below src/). A new
# file joins the list of its folder; the configure step fails on a .cpp
# under src/ that no list names, so none is forgotten.
set(TARVO_SOURCES_COMMON
  unity_call_file.cpp
  unity_interface.cpp
  unity_sensitive.cpp
  core/log.cpp
  core/mem_buf.cpp
  core/payload.cpp
  core/scoped_mem_buf.cpp
  core/transforms.cpp
  platform/copy.cpp
  platform/links.cpp
  rectpack/free_scan.cpp
  rectpack/pack_grid.cpp
  rectpack/packer_pool.cpp
  rectpack/rect_list.cpp
  rectpack/rectpack.cpp
  rectpack/x86/dispatch.cpp
  rectpack/x86/kernels_avx2.cpp
  rectpack/x86/kernels_sse2.cpp
  sensitive/byte_automaton.cpp
  sensitive/byte_scan.cpp
  sensitive/gap_scan.cpp
  sensitive/narrow_rows.cpp
  sensitive/sensitive_filter.cpp
  sensitive/trie.cpp
  sensitive/well_formed.cpp
  sensitive/word_scan.cpp
  tools/file_tools.cpp
)
# One operating-system layer per system.
set(TARVO_SOURCES_POSIX os/posix/os_posix.cpp os/posix/runtime_floor.cpp)
set(TARVO_SOURCES_WINDOWS os/windows/os_win.cpp)

if(WIN32)
  set(TARVO_SOURCES ${TARVO_SOURCES_COMMON} ${TARVO_SOURCES_WINDOWS})
else()
  set(TARVO_SOURCES ${TARVO_SOURCES_COMMON} ${TARVO_SOURCES_POSIX})
endif()
list(TRANSFORM TARVO_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

file(GLOB_RECURSE TARVO_SOURCES_ON_DISK RELATIVE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set(TARVO_SOURCES_UNLISTED ${TARVO_SOURCES_ON_DISK})
list(REMOVE_ITEM TARVO_SOURCES_UNLISTED
  ${TARVO_SOURCES_COMMON} ${TARVO_SOURCES_POSIX} ${TARVO_SOURCES_WINDOWS})
if(TARVO_SOURCES_UNLISTED)
  message(FATAL_ERROR "src/sources.cmake lists no ${TARVO_SOURCES_UNLISTED}")
endif()
