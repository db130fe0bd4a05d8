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
# join the export table.
target_link_options(tarvoDll PRIVATE "LINKER:--exclude-libs,ALL")

if(TARVO_BUILD_TESTS)
  include(${PROJECT_SOURCE_DIR}/cmake/wine.cmake)
endif()
