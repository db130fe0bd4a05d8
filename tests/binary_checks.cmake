# What the checks of the built binaries share (check_exports.cmake,
# check_macho.cmake, check_coff.cmake).

# Fails with heading unless the lists named first and second hold the same
# names in any order, showing the names only each of them holds.
function(require_same_names first second heading first_label second_label)
  set(a ${${first}})
  set(b ${${second}})
  list(SORT a)
  list(SORT b)
  if(NOT a STREQUAL b)
    set(only_a ${a})
    list(REMOVE_ITEM only_a ${b})
    set(only_b ${b})
    list(REMOVE_ITEM only_b ${a})
    message(FATAL_ERROR "${heading}\n ${first_label}: ${only_a}\n ${second_label}: ${only_b}")
  endif()
endfunction()

# Windows' own DLLs, the only ones a plug-in may import (add one here when
# the Windows layer needs it), never a mingw runtime such as
# libstdc++-6.dll, libwinpthread-1.dll or zlib1.dll.
set(TARVO_SYSTEM_DLLS
  "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|ntdll|advapi32|user32|shell32|ole32|bcrypt)\\.dll$")

# Fails when file holds any of the directories that follow (the build
# machine's source and build trees) anywhere in its bytes.
function(require_no_build_paths file)
  foreach(dir IN LISTS ARGN)
    file(STRINGS ${file} hits REGEX "${dir}")
    if(hits)
      list(GET hits 0 first)
      message(FATAL_ERROR "${file} contains the build machine path ${dir}: ${first}")
    endif()
  endforeach()
endfunction()
