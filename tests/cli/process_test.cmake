# Starts the real tarvo executable (under the emulator on cross builds):
#   cmake -DTOOL=... -DEMULATOR=a|b|c -DWORK_DIR=... -P process_test.cmake
# Each start under Wine costs a second or more, so only what needs a real
# process is here: the exit statuses as the system reports them, and bytes
# through standard input and output unchanged (no text-mode translation).
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(tool expected_status)
  cmake_parse_arguments(PARSE_ARGV 1 run "" "INPUT;OUTPUT" "ARGS")
  set(io)
  if(run_INPUT)
    list(APPEND io INPUT_FILE ${run_INPUT})
  endif()
  if(run_OUTPUT)
    list(APPEND io OUTPUT_FILE ${run_OUTPUT})
  else()
    list(APPEND io OUTPUT_VARIABLE out)
  endif()
  execute_process(COMMAND ${emulator} ${TOOL} ${run_ARGS}
    WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status ERROR_VARIABLE err ${io})
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "tarvo ${run_ARGS}: exit status ${status}, expected "
      "${expected_status}; stderr: ${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_one_line text what)
  string(REGEX MATCHALL "\n" breaks "${err}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL 1 OR NOT err MATCHES "${text}")
    message(FATAL_ERROR "${what}: expected one line matching '${text}' on stderr, got '${err}'")
  endif()
endfunction()

tool(0 ARGS help)
if(NOT out MATCHES "usage: tarvo <command>")
  message(FATAL_ERROR "tarvo help printed '${out}'")
endif()

tool(0 ARGS --version)
if(NOT out MATCHES "^tarvo [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "tarvo --version printed '${out}'")
endif()

tool(2 ARGS zip --level 10 in out)
expect_one_line("^tarvo zip: --level must be" "a bad level")

# Bytes that text-mode streams would change: CR LF, a lone LF, Ctrl-Z.
string(ASCII 13 10 26 cr_lf_ctrl_z)
set(plain "${WORK_DIR}/plain.bin")
file(WRITE ${plain} "line one${cr_lf_ctrl_z}line two\n${cr_lf_ctrl_z}${cr_lf_ctrl_z}end\n")
tool(0 ARGS zip - - INPUT ${plain} OUTPUT ${WORK_DIR}/packed.z)
tool(0 ARGS unzip - - INPUT ${WORK_DIR}/packed.z OUTPUT ${WORK_DIR}/back.bin)
file(SHA256 ${plain} want)
file(SHA256 ${WORK_DIR}/back.bin got)
if(NOT want STREQUAL got)
  message(FATAL_ERROR "zip - - | unzip - - changed the bytes")
endif()

tool(1 ARGS unzip plain.bin back.bin)
expect_one_line("^tarvo unzip: plain.bin: not a complete compressed payload" "a damaged payload")
# Names beyond ASCII reach the tool, its files and its output unchanged (on
# Windows through the UTF-8 code page of the tool's manifest).
file(MAKE_DIRECTORY ${WORK_DIR}/w)
foreach(name "niño.bin" "中文.bin" "plain.bin")
  file(WRITE "${WORK_DIR}/w/${name}" "${name}")
endforeach()
tool(0 ARGS pack packed.bin -C w "niño.bin" "中文.bin" --index names.json)
file(READ ${WORK_DIR}/names.json index)
if(NOT index MATCHES "\"niño.bin\"" OR NOT index MATCHES "\"中文.bin\"")
  message(FATAL_ERROR "pack stored other names: ${index}")
endif()
tool(0 ARGS unpack packed.bin names.json back)
file(READ "${WORK_DIR}/back/中文.bin" back)
if(NOT back STREQUAL "中文.bin")
  message(FATAL_ERROR "unpack did not write 中文.bin back: '${back}'")
endif()
file(WRITE ${WORK_DIR}/words.txt "坏蛋")
tool(0 ARGS censor words.txt "你是坏蛋")
if(NOT out STREQUAL "你是**\n")
  message(FATAL_ERROR "censor printed '${out}'")
endif()
# Windows shells hand wildcards over unexpanded: the tool expands them.
if(TOOL MATCHES "\\.exe$")
  tool(0 ARGS pack globbed.bin "w/*.bin" --index globbed.json)
  file(READ ${WORK_DIR}/globbed.json index)
  string(REGEX MATCHALL "\"name\": \"[^\"]*\"" names "${index}")
  set(want "\"name\": \"w/niño.bin\"" "\"name\": \"w/plain.bin\""
    "\"name\": \"w/中文.bin\"")
  if(NOT names STREQUAL want)
    message(FATAL_ERROR "wildcards gave ${names}")
  endif()
  # Letters of either case, as Windows names compare.
  tool(0 ARGS pack globbed.bin "w/?LAIN.BIN" --index globbed.json)
  file(READ ${WORK_DIR}/globbed.json index)
  if(NOT index MATCHES "\"w/plain.bin\"")
    message(FATAL_ERROR "?LAIN.BIN did not find plain.bin: ${index}")
  endif()
endif()
message(STATUS "tarvo process checks passed")
