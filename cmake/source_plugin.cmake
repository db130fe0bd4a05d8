# The library as one translation unit beside tarvo.h, in
# <build>/source-plugin/: what players that compile their plug-ins from
# source (Unity's IL2CPP players) get. scripts/amalgamate.py writes it from
# the lists of src/sources.cmake.
#
# zlib's own sources join it (source-plugin/zlib/, z_-prefixed) where this
# build compiles it as a player would: TARVO_FROM_SOURCE_PLUGIN (the library
# and the suite built from that file, the WebGL leg) and TARVO_PLAYER_BUILD_TEST
# (the shipped file built by a player's toolchain). They come from Debian's
# zlib source package, fetched into <build>/third-party unless
# TARVO_ZLIB_SOURCE_DIR names an unpacked copy.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TARVO_SOURCE_PLUGIN_DIR ${PROJECT_BINARY_DIR}/source-plugin)
set(TARVO_SOURCE_PLUGIN_OUTPUTS ${TARVO_SOURCE_PLUGIN_DIR}/tarvo.cpp ${TARVO_SOURCE_PLUGIN_DIR}/tarvo.h)
set(TARVO_AMALGAMATE_ARGS ${TARVO_SOURCE_PLUGIN_DIR})

set(TARVO_ZLIB_SOURCE_DIR "" CACHE PATH "zlib's sources for the source plug-in (empty: Debian's)")
if(TARVO_FROM_SOURCE_PLUGIN OR TARVO_PLAYER_BUILD_TEST)
  if(NOT TARVO_ZLIB_SOURCE_DIR)
    execute_process(
      COMMAND bash -c "source scripts/lib/packages.sh && source scripts/lib/sources.sh && debian_source zlib \"$0\""
        ${PROJECT_BINARY_DIR}/third-party
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${found}/zlib.h)
      message(FATAL_ERROR "no zlib sources: Debian's source package could not be unpacked")
    endif()
    set(TARVO_ZLIB_SOURCE_DIR ${found} CACHE PATH "zlib's sources for the source plug-in" FORCE)
  endif()
  list(APPEND TARVO_AMALGAMATE_ARGS --zlib ${TARVO_ZLIB_SOURCE_DIR})
  foreach(name adler32 compress crc32 deflate inffast inflate inftrees trees uncompr zutil)
    list(APPEND TARVO_ZLIB_SOURCES ${TARVO_SOURCE_PLUGIN_DIR}/zlib/${name}.c)
  endforeach()
  list(APPEND TARVO_SOURCE_PLUGIN_OUTPUTS ${TARVO_ZLIB_SOURCES} ${TARVO_SOURCE_PLUGIN_DIR}/zlib/zconf.h)
endif()

file(GLOB_RECURSE TARVO_SOURCE_PLUGIN_INPUTS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.inc)
add_custom_command(OUTPUT ${TARVO_SOURCE_PLUGIN_OUTPUTS}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/amalgamate.py ${TARVO_AMALGAMATE_ARGS}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/amalgamate.py ${PROJECT_SOURCE_DIR}/src/sources.cmake
    ${PROJECT_SOURCE_DIR}/include/tarvo/tarvo.h ${TARVO_SOURCE_PLUGIN_INPUTS}
  COMMENT "Joining the library into source-plugin/tarvo.cpp")
add_custom_target(tarvo_source_plugin ALL DEPENDS ${TARVO_SOURCE_PLUGIN_OUTPUTS})

if(TARVO_FROM_SOURCE_PLUGIN)
  # zlib as the player compiles it: its own C files, prefixed names.
  add_library(tarvo_zlib STATIC ${TARVO_ZLIB_SOURCES})
  target_include_directories(tarvo_zlib INTERFACE ${TARVO_SOURCE_PLUGIN_DIR}/zlib)
  target_compile_options(tarvo_zlib PRIVATE -w)
  add_library(ZLIB::ZLIB ALIAS tarvo_zlib)
  set(TARVO_SOURCES ${TARVO_SOURCE_PLUGIN_DIR}/tarvo.cpp)
endif()
