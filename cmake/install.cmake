# Installation: the programs, their manual pages and shell completion, the
# library as one static archive with its headers, a pkg-config file and a
# CMake package; CPack makes a .deb of the same.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS docprobe idmapper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/common/tessel/include/tessel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/libtessel.a DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/docprobe.1 ${CMAKE_SOURCE_DIR}/man/idmapper.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/completion/tessel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME docprobe)
install(FILES ${CMAKE_SOURCE_DIR}/completion/tessel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME idmapper)
install(FILES ${CMAKE_SOURCE_DIR}/completion/_docprobe
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Both files find the prefix from where they are installed, so the tree
# can be installed anywhere (cmake --install --prefix, DESTDIR) and moved.
file(RELATIVE_PATH TESSEL_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
file(RELATIVE_PATH TESSEL_CMAKE_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/cmake/tessel" "/")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessel.pc.in ${CMAKE_BINARY_DIR}/tessel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tessel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
configure_file(${CMAKE_SOURCE_DIR}/cmake/tesselConfig.cmake.in
               ${CMAKE_BINARY_DIR}/tesselConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tesselConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tesselConfig.cmake ${CMAKE_BINARY_DIR}/tesselConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tessel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessel-tools)
set(CPACK_PACKAGE_CONTACT "tessel developers <https://tessel.dev/bugs>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "docprobe and idmapper: XML and HTML checking tools, with the tessel library")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
