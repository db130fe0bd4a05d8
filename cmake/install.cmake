# What `cmake --install` puts in place: the shipped library, its one header,
# a CMake package (find_package(tarvo), target tarvo::tarvoDll) and a
# pkg-config file (tarvo.pc). The tests' static library is not installed.
include(CMakePackageConfigHelpers)

set(TARVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvo)

install(TARGETS tarvoDll EXPORT tarvoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvo/tarvo.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvo)

install(EXPORT tarvoTargets NAMESPACE tarvo:: DESTINATION ${TARVO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tarvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tarvoConfig.cmake
  INSTALL_DESTINATION ${TARVO_CMAKE_DIR})
# Before 1.0 a minor version may change the exports.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarvoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarvoConfig.cmake
  ${PROJECT_BINARY_DIR}/tarvoConfigVersion.cmake
  DESTINATION ${TARVO_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that an install
# under another prefix (cmake --install --prefix) stays right.
set(TARVO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TARVO_PC_UP /prefix/${TARVO_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" TARVO_PC_UP "${TARVO_PC_UP}")
  set(TARVO_PC_PREFIX "\${pcfiledir}/${TARVO_PC_UP}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvo.pc.in ${PROJECT_BINARY_DIR}/tarvo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarvo.pc DESTINATION ${TARVO_PC_DIR})

# The tool's manual page and bash completion, beside the tool.
if(TARGET tarvo)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/share/tarvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/share/tarvo.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvo)
endif()
