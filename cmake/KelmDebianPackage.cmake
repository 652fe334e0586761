# The Debian package of the Linux program, made by CPack from the install rules
# (cmake/KelmInstall.cmake): `cpack -G DEB` in the build folder.
# Its dependencies are those of the installed files (dpkg-shlibdeps) and what the
# program loads at run time without linking it: the faces the forms are sized
# for and Qt's own Korean texts (Qt's platform plugins come with its library).

set(KELM_PACKAGE_MAINTAINER "${KELM_COMPANY_NAME} <kelm-test@example.com>" CACHE STRING
    "The Debian package's Maintainer field: a name and an address")
# Debian's changelog and copyright files, which every package's documents hold.
string(TIMESTAMP KELM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KELM_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${KELM_PACKAGE_FILES}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${KELM_PACKAGE_FILES}/copyright @ONLY)
if(KELM_GZIP)
    add_custom_command(OUTPUT ${KELM_PACKAGE_FILES}/changelog.gz
        COMMAND ${KELM_GZIP} -9nc ${KELM_PACKAGE_FILES}/changelog > ${KELM_PACKAGE_FILES}/changelog.gz
        DEPENDS ${KELM_PACKAGE_FILES}/changelog
        VERBATIM)
    add_custom_target(kelm_package_changelog ALL DEPENDS ${KELM_PACKAGE_FILES}/changelog.gz)
    install(FILES ${KELM_PACKAGE_FILES}/changelog.gz DESTINATION ${KELM_INSTALL_DOCDIR})
endif()
install(FILES ${KELM_PACKAGE_FILES}/copyright DESTINATION ${KELM_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelm-test)
set(CPACK_PACKAGE_VENDOR "${KELM_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION ${KELM_PRODUCT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench test program for the PCIe-Kelm digital I/O board")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelm_Test exercises the output path of the PCIe-Kelm board: test patterns,\n"
    "single and endless sends, file streams, DMA buffer size, read-back capture.\n"
    "kelm-bench does the same from a shell or a script, with logs of long runs,\n"
    "read-back verification and HTML reports. A simulated board, a stand-in\n"
    "driver library, lets both run without hardware.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders as Debian makes them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_NAME kelm-test)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded, not linked: Tahoma for Latin text
# and NanumGothic for Hangul.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
