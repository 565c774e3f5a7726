# `cpack -G DEB` in a build folder makes offerscan_<version>_<arch>.deb: the
# tool in /usr/bin, depending on the runtime packages of the libraries it links
# (found by dpkg-shlibdeps from the built binary, so a library added later is
# named without a change here).
set(CPACK_PACKAGE_NAME offerscan)
set(CPACK_PACKAGE_VENDOR "offerscan")
set(CPACK_PACKAGE_CONTACT "offerscan developers <offerscan@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Console batch tool that looks up subscribers' marketing offers and writes them to .xlsx")
set(CPACK_PACKAGE_INSTALL_DIRECTORY offerscan)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
