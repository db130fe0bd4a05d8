# libdeflate decompresses every payload whose output can be given one block
# of address space beforehand, which only 64-bit targets have to spare; the
# zlib path stays for the rest (and for builds with TARVO_USE_LIBDEFLATE off,
# such as the one-file source plug-in). Included once tarvoDll and
# tarvo_internal exist.
#
# The sources are Debian's libdeflate source package, unpacked into the
# build tree at configure time (never committed) and compiled with the
# library's own flags, hidden, into both libraries. They are patched
# (libdeflate-zlib-rules.patch) to refuse every stream that zlib refuses:
# unpatched, libdeflate accepts a few malformed ones (codes 286, 287, 30
# and 31, more than 286 or 30 codes, a length repeat past the last code,
# unassigned codewords of an incomplete code), and a result must not depend
# on which decompressor ran.
option(TARVO_USE_LIBDEFLATE "Decompress with libdeflate where the output can be bounded" ON)
if(NOT TARVO_USE_LIBDEFLATE OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()

set(TARVO_LIBDEFLATE_DIR ${PROJECT_BINARY_DIR}/third_party)
execute_process(
  COMMAND bash -c "source scripts/lib/packages.sh && source scripts/lib/sources.sh && debian_source libdeflate \"$1\"" -
    ${TARVO_LIBDEFLATE_DIR}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE TARVO_LIBDEFLATE_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${TARVO_LIBDEFLATE_SOURCE}/libdeflate.h)
  message(FATAL_ERROR "Debian's libdeflate sources could not be unpacked into "
    "${TARVO_LIBDEFLATE_DIR} (see above), or configure with -DTARVO_USE_LIBDEFLATE=OFF")
endif()

set(TARVO_LIBDEFLATE_PATCH ${PROJECT_SOURCE_DIR}/cmake/libdeflate-zlib-rules.patch)
set(stamp ${TARVO_LIBDEFLATE_SOURCE}/.tarvo-patched)
if(NOT EXISTS ${stamp})
  execute_process(COMMAND patch -p1 --forward --batch -i ${TARVO_LIBDEFLATE_PATCH}
    WORKING_DIRECTORY ${TARVO_LIBDEFLATE_SOURCE} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "libdeflate-zlib-rules.patch does not apply to ${TARVO_LIBDEFLATE_SOURCE}")
  endif()
  file(TOUCH ${stamp})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARVO_LIBDEFLATE_PATCH})

set(src ${TARVO_LIBDEFLATE_SOURCE}/lib)
set(TARVO_LIBDEFLATE_SOURCES ${src}/deflate_decompress.c ${src}/zlib_decompress.c
  ${src}/adler32.c ${src}/utils.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND TARVO_LIBDEFLATE_SOURCES ${src}/x86/cpu_features.c)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND TARVO_LIBDEFLATE_SOURCES ${src}/arm/cpu_features.c)
endif()

add_library(tarvo_libdeflate OBJECT ${TARVO_LIBDEFLATE_SOURCES})
target_include_directories(tarvo_libdeflate SYSTEM PUBLIC ${TARVO_LIBDEFLATE_SOURCE})
# Third-party code: its warnings are not ours to fix.
target_compile_options(tarvo_libdeflate PRIVATE -w)
set_target_properties(tarvo_libdeflate PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  COMPILE_WARNING_AS_ERROR OFF)

target_compile_definitions(tarvo_objects PRIVATE TARVO_USE_LIBDEFLATE)
target_include_directories(tarvo_objects SYSTEM PRIVATE ${TARVO_LIBDEFLATE_SOURCE})
target_sources(tarvoDll PRIVATE $<TARGET_OBJECTS:tarvo_libdeflate>)
target_sources(tarvo_internal PRIVATE $<TARGET_OBJECTS:tarvo_libdeflate>)
# The benchmarks measure against libdeflate itself.
target_compile_definitions(tarvo_internal PUBLIC TARVO_USE_LIBDEFLATE)
target_include_directories(tarvo_internal SYSTEM PUBLIC ${TARVO_LIBDEFLATE_SOURCE})
