# What `cmake --install` lays out and the Debian package holds (`cpack -G DEB`): the program in a
# folder of its own, where it looks for QUELVOR.INI before the user's ~/.config/quelvor/; a link
# to it in bin/; its manual page, desktop entry and icon; the README and the examples.
#
# QUELVOR_PROGRAM_DIR is the program's folder: absolute (/opt/quelvor), or relative to the
# install prefix. Everything else goes under the prefix, which the package makes /usr whatever
# the build was configured with, so any build folder can make the package.

include(GNUInstallDirs)

set(QUELVOR_PROGRAM_DIR "/opt/quelvor" CACHE PATH
    "The installed program's own folder; a relative one is taken under the install prefix")
if(IS_ABSOLUTE "${QUELVOR_PROGRAM_DIR}")
    set(quelvor_program "${QUELVOR_PROGRAM_DIR}/quelvor")
    set(quelvor_link_target "${quelvor_program}")
else()
    set(quelvor_program "${CMAKE_INSTALL_PREFIX}/${QUELVOR_PROGRAM_DIR}/quelvor")
    # Relative, so the link holds under any prefix and DESTDIR.
    file(RELATIVE_PATH quelvor_link_target "/${CMAKE_INSTALL_BINDIR}"
         "/${QUELVOR_PROGRAM_DIR}/quelvor")
endif()

install(TARGETS quelvor RUNTIME DESTINATION "${QUELVOR_PROGRAM_DIR}")

# On PATH by a link, so that /proc/self/exe, and with it the folder the settings are looked for
# in, stays the program's own folder.
set(quelvor_stage "${CMAKE_BINARY_DIR}/install-stage")
file(MAKE_DIRECTORY "${quelvor_stage}")
file(CREATE_LINK "${quelvor_link_target}" "${quelvor_stage}/quelvor" SYMBOLIC)
install(FILES "${quelvor_stage}/quelvor" DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(QUELVOR_PROGRAM "${quelvor_program}")
configure_file(app/quelvor.desktop.in "${quelvor_stage}/quelvor.desktop" @ONLY)
install(FILES "${quelvor_stage}/quelvor.desktop"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES app/quelvor.png DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/64x64/apps")

# Debian keeps manual pages compressed, without a name or time stamp in the gzip header.
add_custom_command(OUTPUT "${quelvor_stage}/quelvor.1.gz"
                   COMMAND gzip -9 -n -c "${CMAKE_SOURCE_DIR}/docs/quelvor.1" > "${quelvor_stage}/quelvor.1.gz"
                   DEPENDS docs/quelvor.1)
add_custom_target(quelvor_manpage ALL DEPENDS "${quelvor_stage}/quelvor.1.gz")
install(FILES "${quelvor_stage}/quelvor.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(quelvor_docdir "${CMAKE_INSTALL_DATAROOTDIR}/doc/quelvor")
install(FILES README.md DESTINATION "${quelvor_docdir}")
install(FILES examples/QUELVOR.INI examples/Auftrag.txt examples/Adressbuch.vcf
        DESTINATION "${quelvor_docdir}/examples")

find_program(QUELVOR_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(QUELVOR_TESTS AND QUELVOR_DESKTOP_FILE_VALIDATE)
    add_test(NAME DesktopEntry.Validates
             COMMAND "${QUELVOR_DESKTOP_FILE_VALIDATE}" "${quelvor_stage}/quelvor.desktop")
    set_tests_properties(DesktopEntry.Validates PROPERTIES LABELS install FAIL_REGULAR_EXPRESSION ".")
endif()

# The package built from this folder, installed with dpkg on this machine and run by a user of
# its own: needs root, changes the machine, so only where asked for (`ctest -L package`).
option(QUELVOR_PACKAGE_TEST "Register the test that installs the Debian package (needs root)" OFF)
if(QUELVOR_TESTS AND QUELVOR_PACKAGE_TEST)
    add_test(NAME Package.InstallsAndRunsAsAnOrdinaryUser
             COMMAND bash "${CMAKE_SOURCE_DIR}/tests/package/package_test.sh" "${CMAKE_BINARY_DIR}")
    set_tests_properties(Package.InstallsAndRunsAsAnOrdinaryUser PROPERTIES
                         LABELS package RUN_SERIAL ON SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelvor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hands the mail items of a job file to the mail system")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quelvor reads a job file of mail items written on a handheld organizer and
submits every item into a Maildir outbox, over SMTP (STARTTLS or TLS, with a
login or OAuth2) or through the local sendmail, silently or through a send
dialog; in a window or unattended for cron.")
set(QUELVOR_PACKAGE_MAINTAINER "Quelvor <quelvor@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELVOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the program links, found by dpkg-shlibdeps; Qt's platform plugins (offscreen,
# xcb) come with libqt6gui6, which is among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mta | mail-transport-agent")
set(CPACK_STRIP_FILES ON)
# The program's folder is absolute: staged under DESTDIR, never written to the machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
