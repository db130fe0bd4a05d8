# GoogleTest for the test suite: the system's package on native builds.
find_package(GTest REQUIRED)
