# The Debian package (scripts/package): the program and its library in /usr/lib/mendrix, its
# configuration in /etc/mendrix (a conffile, linked from /usr/lib/mendrix), the mendrix command,
# the udev rule, the desktop entry, icon and AppStream metadata, the manual page and the bash
# completion. Configure with CMAKE_INSTALL_PREFIX=/usr and CMAKE_INSTALL_LIBDIR=lib for it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mendrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Mendrix developers <mendrix@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/mendrix")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for USB pen tablets")
# The synopsis is the summary above; this is the long description only.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mendrix re-flashes the firmware of a USB pen tablet through the
 tablet's own boot loader: it finds the tablet, switches it into its boot
 loader, erases it, writes the firmware image, checks the CRC and starts the
 new firmware. It has a window with one button and a command-line mode for
 terminals and scripts, lists attached tablets, verifies a tablet's firmware
 and reports as JSON lines.")
# conffiles: dpkg keeps a user's edit of the configuration on upgrades and asks before
# replacing it.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The documents Debian asks of every package.
set(MENDRIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/mendrix)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${MENDRIX_DOC_DIR})
set(MENDRIX_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${MENDRIX_CHANGELOG_GZ}
    COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${MENDRIX_CHANGELOG_GZ}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_target(mendrix_changelog ALL DEPENDS ${MENDRIX_CHANGELOG_GZ})
install(FILES ${MENDRIX_CHANGELOG_GZ} DESTINATION ${MENDRIX_DOC_DIR})

include(CPack)
