# Run by CPack on the staged files, before it builds a package (see
# cmake/packaging.cmake). A Debian package keeps its documents where and how
# Debian expects them: manual pages compressed, the licence as the copyright
# file, and a compressed changelog. Other packages are left as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(source "${CPACK_ORVANE_SOURCE_DIR}")
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -9n: the best compression, and no name or time in the header, so that
# the same sources give the same package.
function(gzip_into input output)
  execute_process(COMMAND gzip -9nc "${input}" OUTPUT_FILE "${output}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${input}: failed (${status})")
  endif()
endfunction()

# CPack strips the program of its symbols; the notes of the compiler and the
# linker go too.
if(CPACK_ORVANE_STRIP)
  file(GLOB programs "${usr}/bin/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_ORVANE_STRIP}" --remove-section=.comment
      --remove-section=.note "${program}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip ${program}: failed (${status})")
    endif()
  endforeach()
endif()

file(GLOB pages "${usr}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_into("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

gzip_into("${source}/packaging/changelog" "${doc}/changelog.gz")

# The copyright file in Debian's machine-readable form, made from LICENSE:
# its copyright line, then its text indented, an empty line written as " .".
file(READ "${source}/LICENSE" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence's text")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  " ${terms}\n")
# The copyright file holds the licence: Debian wants no second copy.
file(REMOVE "${doc}/LICENSE")
