# Builds tarvoDll alone in two fresh build folders at different paths with
# the same toolchain and compares the two DLLs byte for byte.
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DGENERATOR=... -DBUILD_TYPE=...
#         -DOUT=... -P check_reproducible_dll.cmake
file(REMOVE_RECURSE ${OUT})
set(digests)
foreach(folder first second-at-another-path)
  set(dir ${OUT}/${folder})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G ${GENERATOR}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_EXAMPLES=OFF
      -DTARVO_BUILD_CLI=OFF -DTARVO_BUILD_BENCH=OFF -DTARVO_INSTALL=OFF
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${dir} failed: ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target tarvoDll
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building ${dir} failed: ${out}${err}")
  endif()
  file(SHA256 ${dir}/tarvoDll.dll digest)
  message(STATUS "${dir}/tarvoDll.dll: sha256 ${digest}")
  list(APPEND digests ${digest})
endforeach()
list(GET digests 0 first)
list(GET digests 1 second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "two builds of tarvoDll.dll differ: ${first} and ${second}")
endif()
