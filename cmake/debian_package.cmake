# The Debian package of the three programs (scripts/package), made by CPack
# from the same install rules as cmake --install, laid out as Debian wants it:
# man pages compressed, a copyright file and a changelog beside the documents,
# and the terminal library linked as a shared one, as Debian's own packages
# use it (FOLIO_LINK_ARCHIVES off).
# FOLIO_PACKAGE_VERSION is the programs' own -V (scripts/package reads it).

set(FOLIO_PACKAGE_VERSION "${PROJECT_VERSION}" CACHE STRING "The package's version")
set(package_files ${CMAKE_BINARY_DIR}/package_files)
file(MAKE_DIRECTORY ${package_files}/man)

set(compressed "")
foreach(page folioglyph docpager folioprep)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
  set(output ${package_files}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${output})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog
               ${package_files}/changelog @ONLY)
add_custom_command(OUTPUT ${package_files}/changelog.gz
  COMMAND gzip -9nc ${package_files}/changelog > ${package_files}/changelog.gz
  DEPENDS ${package_files}/changelog VERBATIM)
add_custom_target(folio_package_files ALL
  DEPENDS ${compressed} ${package_files}/changelog.gz)

install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${package_files}/changelog.gz
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME folioglyph)
set(CPACK_PACKAGE_VERSION "${FOLIO_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "folioglyph developers <folioglyph@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "raw bytes of FAT12/FAT16 directories, in a small emulated PC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "folioglyph shows any file of a FAT12 or FAT16 disk image as a hex dump or\n\
text and any directory as a hex dump of its entries, saves a directory's\n\
raw bytes, and writes a back-up over the live sub-directory it came from,\n\
bringing long file names back to a copy that lost them. docpager pages\n\
through its four documents; folioprep prepares images and undoes\n\
journaled runs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
