# Read by cpack when it makes the package (CPACK_PROJECT_CONFIG_FILE): the
# Maintainer field is KORVU_MAINTAINER as configured, or else DEBFULLNAME and
# DEBEMAIL of cpack's environment (DEBEMAIL alone when it holds "Name
# <address>"). Without one, or with one of another form, no package is made.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(korvu_maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(korvu_maintainer_from "KORVU_MAINTAINER")
if(korvu_maintainer STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(korvu_maintainer_from "DEBFULLNAME and DEBEMAIL")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(korvu_maintainer "$ENV{DEBEMAIL}")
  elseif("$ENV{DEBFULLNAME}" STREQUAL "")
    message(FATAL_ERROR "DEBEMAIL (\"$ENV{DEBEMAIL}\") names no one: set DEBFULLNAME too, "
      "or KORVU_MAINTAINER")
  else()
    set(korvu_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
endif()
if(korvu_maintainer STREQUAL "")
  message(FATAL_ERROR "The package needs a Maintainer: configure with "
    "-DKORVU_MAINTAINER=\"Name <address>\" (scripts/package takes KORVU_MAINTAINER "
    "from the environment), or set DEBFULLNAME and DEBEMAIL")
endif()
if(NOT korvu_maintainer MATCHES "^[^<> ][^<>]* <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "The Maintainer \"${korvu_maintainer}\" (from ${korvu_maintainer_from}) "
    "is not of the form Name <address>")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${korvu_maintainer}")
set(CPACK_PACKAGE_CONTACT "${korvu_maintainer}")
