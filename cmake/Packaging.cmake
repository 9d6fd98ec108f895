# What a system installation holds, and the Debian package made of it with CPack
# (scripts/package.sh): both programs, the desktop entry and icon, the example settings and
# the scheduled-backup units.
include(GNUInstallDirs)

install(TARGETS vxbackup refserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/desktop/vxbackup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/icons/vxbackup.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES vxbackup.conf.example README.md data/systemd/backup.env.example
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# systemd looks for user units under the prefix's lib/systemd/user, whatever the libdir.
install(FILES data/systemd/vxbackup-backup.service data/systemd/vxbackup-backup.timer
        DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vxbackup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vxbackup maintainers <vxbackup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Backup client for a document-imaging server, with its reference server")
set(CPACK_PACKAGE_DESCRIPTION
    "vxbackup backs up a device's files to a document-imaging server: a window, a headless mode for scheduled backups (systemd user units included) and refserver, a small reference server for trying it out.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # vxbackup_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
