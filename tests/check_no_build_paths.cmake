# Fails when the library LIB holds the absolute source directory anywhere.
file(STRINGS ${LIB} hits REGEX "${SOURCE_DIR}")
if(hits)
  list(GET hits 0 first)
  message(FATAL_ERROR "${LIB} contains the build machine path ${SOURCE_DIR}: ${first}")
endif()
message(STATUS "no build machine path in ${LIB}")
