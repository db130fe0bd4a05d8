# The WebGL build's suites once more in headless Chromium, as a page runs
# them (CTest runs them under node as well): CTest tests <area>_chromium.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(TARVO_CHROMIUM chromium REQUIRED)
foreach(area core tools rectpack sensitive platform)
  if(TARGET tarvo_${area}_tests)
    add_test(NAME ${area}_chromium
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_in_chromium.py ${TARVO_CHROMIUM}
        $<TARGET_FILE:tarvo_${area}_tests> --gtest_brief=1)
    set_tests_properties(${area}_chromium PROPERTIES TIMEOUT 900)
  endif()
endforeach()
