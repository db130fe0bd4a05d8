# WebGL: Debian's emscripten, the suite under node. Unity's WebGL players
# compile the library from its single file (cmake/source_plugin.cmake), so
# this build does as well.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The loader of emscripten 3.1.6 takes node 18's fetch for a browser's and
# fails to read the .wasm file without this switch.
find_program(TARVO_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVO_NODE} --no-experimental-fetch)

# Without -fexceptions emscripten compiles every catch block away, and a
# failure inside the library would leave the export as a JavaScript
# exception: a game needs WebGL's exception support ("Explicitly Thrown
# Exceptions Only" or above). The heap grows on demand (the default 16 MiB
# aborts the larger tests), and main's return ends the runtime so that its
# status reaches node and the browser page.
set(CMAKE_C_FLAGS_INIT "-fexceptions")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1")
