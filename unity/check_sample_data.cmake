# The asset sample ships what tarvo pack writes from unity/sample-data/: this
# makes them anew with the freshly built tool and fails on any difference, so
# that a change of the tool's output cannot leave the sample stale.
#   cmake -DTARVO=... -DDATA=unity/sample-data/ReadAssetBlock
#         -DSAMPLE=.../Samples~/ReadAssetBlock -DOUT=... -P check_sample_data.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(
  COMMAND "${TARVO}" pack level-blocks.pack greeting.txt level.json --root "${DATA}"
          --zip --xor 7:3:0xA5 --index level-blocks.json --csharp LevelBlocks.cs
          --namespace Tarvo.Native.Samples
  WORKING_DIRECTORY "${OUT}"
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tarvo pack failed (${status}): ${err}")
endif()
foreach(name level-blocks.pack level-blocks.json LevelBlocks.cs)
  file(READ "${OUT}/${name}" made HEX)
  file(READ "${SAMPLE}/${name}" shipped HEX)
  if(NOT made STREQUAL shipped)
    message(FATAL_ERROR "${name} of the asset sample differs from what tarvo pack writes now; "
                        "run unity/sample-data/make")
  endif()
endforeach()
