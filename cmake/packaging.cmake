# Installation and packages.
#
#   cmake --install BUILD [--prefix DIR]   the program, its manual page, its
#                                          bash completion and its documents
#   cpack -G DEB   (in BUILD)              a Debian package
#   cpack -G ZIP   (in a Windows build)    orvane.exe with README and LICENSE
include(GNUInstallDirs)

if(WIN32)
  # A folder to unpack anywhere: the program with its documents beside it.
  install(TARGETS orvane RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/orvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/orvane.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME orvane)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Debian changelog's latest entry and the manual page's heading name this
# version.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^orvane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not for version "
    "${PROJECT_VERSION}: ${changelog_head}")
endif()
file(STRINGS doc/orvane.1 page_heading REGEX "^\\.TH ")
if(NOT page_heading MATCHES " \"orvane ${PROJECT_VERSION}\" ")
  message(FATAL_ERROR "doc/orvane.1: the heading does not name version ${PROJECT_VERSION}: "
    "${page_heading}")
endif()

set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "the orvane authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION [[orvane computes the SHA3-512 digest of every file named on its command
line or found in the folders named there, writes digest, length and path
of each to a checksum log, and compares the run with the log of an
earlier run: it lists the files that changed, were deleted or are new,
and groups of identical files.

One master log can be kept over many folders and disks. A run refreshes
the lines of what it looked at and carries every other line over
unchanged; a file or folder that cannot be read keeps its old lines
instead of being reported as deleted. The log is replaced atomically and
a lock lets several runs share it. Files are hashed on all processors.]])
set(CPACK_STRIP_FILES ON)
# Read by packaging/debian_files.cmake, which CPack runs on the staged files.
set(CPACK_ORVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_ORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian_files.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(ORVANE_PACKAGE_MAINTAINER "the orvane authors <orvane@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANE_PACKAGE_MAINTAINER})
  # Depends is computed from the libraries the program links (dpkg-shlibdeps,
  # of the package dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
include(CPack)
