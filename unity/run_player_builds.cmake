# Compiles the package's runtime with the defines Unity sets for each target,
# against stand-ins of UnityEngine and UnityEditor (player-builds/), and
# checks each build with player-builds/CheckPlayerBuild.cs: which library
# its imports name, and for some targets what a player or editor does at
# start, at quit and at the first call. The samples and the tests are
# compiled as the editor compiles them.
cmake_policy(SET CMP0007 NEW)
cmake_policy(SET CMP0054 NEW)
if(NOT MCS OR NOT EXISTS "${MCS}")
  message(FATAL_ERROR "mcs not found: install mono-mcs and mono-runtime")
endif()
find_program(MONO mono REQUIRED)

set(stand_ins ${CMAKE_CURRENT_LIST_DIR}/player-builds)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB runtime_sources ${PACKAGE}/Runtime/*.cs)
file(GLOB sample_sources ${PACKAGE}/Samples~/*/*.cs)
file(GLOB test_sources ${PACKAGE}/Tests/Runtime/*.cs)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

set(flags -nologo -unsafe -langversion:7.2 -warnaserror -target:library)
file(GLOB engine_stand_ins ${stand_ins}/UnityEngine*.cs)
file(GLOB editor_stand_ins ${stand_ins}/UnityEditor*.cs)
run(${MCS} ${flags} -out:${OUT}/UnityEngine.dll ${engine_stand_ins})
run(${MCS} ${flags} -out:${OUT}/UnityEditor.dll ${editor_stand_ins})
run(${MCS} -nologo -langversion:7.2 -warnaserror -r:${OUT}/UnityEngine.dll -r:${OUT}/UnityEditor.dll
    -r:System.Core.dll -out:${OUT}/CheckPlayerBuild.exe ${stand_ins}/CheckPlayerBuild.cs)

set(common UNITY_5_3_OR_NEWER UNITY_2021_3_OR_NEWER)
# name | defines, comma-separated | library the imports name | check |
# "editor", or "samples" to run samples as a player
set(ed UNITY_EDITOR,ENABLE_UNITY_COLLECTIONS_CHECKS)
set(il2cpp ENABLE_IL2CPP,DEVELOPMENT_BUILD)
# "internal": a player that binds the source plug-in as "__Internal", run
# with the library preloaded, whose symbols "__Internal" then finds.
set(targets
  "linux-editor|UNITY_EDITOR_LINUX,UNITY_STANDALONE_LINUX,UNITY_STANDALONE,${ed}|tarvoDll|supported|editor"
  "windows-editor|UNITY_EDITOR_WIN,UNITY_STANDALONE_WIN,UNITY_STANDALONE,${ed}|tarvoDll|none|editor"
  "macos-editor|UNITY_EDITOR_OSX,UNITY_STANDALONE_OSX,UNITY_STANDALONE,${ed}|tarvoDll|none|editor"
  "linux-player|UNITY_STANDALONE_LINUX,UNITY_STANDALONE,DEVELOPMENT_BUILD,ENABLE_UNITY_COLLECTIONS_CHECKS|tarvoDll|supported|samples"
  "linux-il2cpp-player|UNITY_STANDALONE_LINUX,UNITY_STANDALONE,${il2cpp}|tarvoDll|supported|"
  "windows-player|UNITY_STANDALONE_WIN,UNITY_STANDALONE|tarvoDll|none|"
  "windows-il2cpp-player|UNITY_STANDALONE_WIN,UNITY_STANDALONE,ENABLE_IL2CPP|tarvoDll|none|"
  "macos-player|UNITY_STANDALONE_OSX,UNITY_STANDALONE,DEVELOPMENT_BUILD|tarvoDll|none|"
  "ios-player|UNITY_IOS,UNITY_IPHONE,${il2cpp}|__Internal|internal|"
  "ios-static-library|UNITY_IOS,UNITY_IPHONE,ENABLE_IL2CPP,TARVO_IOS_STATIC_LIBRARY|__Internal|none|"
  "android-il2cpp-player|UNITY_ANDROID,${il2cpp}|__Internal|internal|"
  "android-mono-player|UNITY_ANDROID,DEVELOPMENT_BUILD|tarvoDll|unsupported=Android on the Mono scripting backend|"
  "webgl-player|UNITY_WEBGL,${il2cpp}|__Internal|internal|"
  "tvos-player|UNITY_TVOS,${il2cpp}|tarvoDll|unsupported=tvOS|")

foreach(target IN LISTS targets)
  string(REPLACE "|" ";" fields "${target}|")
  list(GET fields 0 name)
  list(GET fields 1 defines)
  list(GET fields 2 library)
  list(GET fields 3 check)
  list(GET fields 4 editor)
  string(REPLACE "," ";" defines "${defines}")
  string(REPLACE "=" ";" check "${check}")
  set(dir ${OUT}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${OUT}/UnityEngine.dll ${OUT}/CheckPlayerBuild.exe ${LIB} DESTINATION ${dir})
  list(APPEND defines ${common})
  list(JOIN defines "," define_arg)
  set(refs -r:${dir}/UnityEngine.dll)
  if(editor STREQUAL "samples")
    # A player finds the samples' data in StreamingAssets.
    file(GLOB data ${PACKAGE}/Samples~/ReadAssetBlock/level-blocks.pack ${PACKAGE}/Samples~/CensorChat/chat-words.txt
         ${PACKAGE}/Samples~/PackSprites/sprite-sizes.json)
    file(COPY ${data} DESTINATION ${dir}/StreamingAssets)
    set(ENV{TARVO_STREAMING_ASSETS} ${dir}/StreamingAssets)
    file(MAKE_DIRECTORY ${dir}/Persistent)
    set(ENV{TARVO_PERSISTENT_DATA} ${dir}/Persistent)
  elseif(editor)
    file(COPY ${OUT}/UnityEditor.dll DESTINATION ${dir})
    list(APPEND refs -r:${dir}/UnityEditor.dll)
  endif()
  run(${MCS} ${flags} "-define:${define_arg}" ${refs} -out:${dir}/Tarvo.Native.dll ${runtime_sources})
  # What a project compiles over the package: the samples (in the game's
  # own assembly, without unsafe code) and, in the editor, the tests.
  run(${MCS} -nologo -langversion:7.2 -warnaserror -target:library "-define:${define_arg}" ${refs}
      -r:${dir}/Tarvo.Native.dll -out:${dir}/Samples.dll ${sample_sources})
  if(editor STREQUAL "editor")
    run(${MCS} ${flags} "-define:${define_arg},UNITY_INCLUDE_TESTS" ${refs} -r:${dir}/Tarvo.Native.dll
        -r:${NUNIT_FRAMEWORK} -r:System.Core.dll -out:${dir}/Tarvo.Native.Tests.dll ${test_sources})
  endif()
  if(check STREQUAL "internal")
    get_filename_component(lib_name ${LIB} NAME)
    run(${CMAKE_COMMAND} -E env LD_PRELOAD=${dir}/${lib_name}
        ${MONO} --debug ${dir}/CheckPlayerBuild.exe ${dir}/Tarvo.Native.dll ${library} supported ${editor})
  else()
    run(${MONO} --debug ${dir}/CheckPlayerBuild.exe ${dir}/Tarvo.Native.dll ${library} ${check} ${editor})
  endif()
  if("x${editor}" STREQUAL "xeditor" AND "x${check}" STREQUAL "xsupported")
    # Play mode with domain reload off, in an editor of its own.
    run(${MCS} -nologo -langversion:7.2 -warnaserror ${refs} -r:${dir}/Tarvo.Native.dll -r:System.Core.dll
        -out:${dir}/CheckPlayMode.exe ${stand_ins}/CheckPlayMode.cs)
    run(${MONO} --debug ${dir}/CheckPlayMode.exe)
  endif()
  message(STATUS "${name}: imports from ${library}, check ${check}: ok")
endforeach()
