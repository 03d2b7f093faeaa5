# The Debian package, built by CPack from the install rules: `cpack --preset
# package` after building the package preset, or scripts/package.
#
# Version, name and architecture come from the project and from dpkg; the
# dependencies are computed from the installed programs by dpkg-shlibdeps.

# The Maintainer field names who builds the package: KORVU_MAINTAINER, or else
# DEBFULLNAME and DEBEMAIL of cpack's environment, as Debian's own tools take
# them. There is no built-in address: cpack refuses a package without one
# (cmake/PackageMaintainer.cmake, read when cpack runs), and the builds that
# make no package need none.
set(korvu_maintainer_help
  "The Maintainer field of the Debian package: Name <address> (empty: DEBFULLNAME and DEBEMAIL)")
set(KORVU_MAINTAINER "" CACHE STRING "${korvu_maintainer_help}")
# Build trees configured before kept the former built-in address in their
# cache; it names nobody, so it counts as unset.
if(KORVU_MAINTAINER STREQUAL "Korvu developers <korvu@example.org>")
  set(KORVU_MAINTAINER "" CACHE STRING "${korvu_maintainer_help}" FORCE)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageMaintainer.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvu)
set(CPACK_PACKAGE_VENDOR "Korvu developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The extended description, in lines that fit 80 columns as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Korvu serves print requests typed at its console for registered users,"
  "with a limited stock of paper and ink. It keeps all of its state in small"
  "text files of the directory it is started in, prints into time-stamped"
  "files under Print/ and publishes its status on a board file."
  "Four companion programs only read its directory: korvu-board shows the"
  "board live in a terminal, korvu-measure tells what a file will cost to"
  "print and whether Korvu would take it now, korvu-report tells who printed"
  "what from the job logs, and korvu-web serves a live web page of the"
  "boards of one or more printers. korvu-console attaches an operator's"
  "console to a Korvu that runs as a service, korvu@ROOM, under systemd.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVU_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer script that makes the system user korvu runs adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# The logrotate file is the administrator's to change, so dpkg keeps a
# changed one at an upgrade.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${KORVU_LOGROTATE_DIR}/korvu\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# korvu_VERSION_ARCH.deb, as dpkg names packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

include(CPack)
