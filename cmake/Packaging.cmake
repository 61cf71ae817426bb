# The Debian package, made by CPack's DEB generator (tools/setup.sh package, or cpack in the build
# folder): quillwort_<version>_amd64.deb with the programs, the desktop entry, the icons, the man page,
# the MIME type of .accdb files and the AppStream metainfo. Its dependencies are read from the
# programs by dpkg-shlibdeps.
include(GNUInstallDirs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillwort)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quillwort")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SQL browser for Microsoft Access databases")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quillwort opens Microsoft Access databases (.mdb and .accdb) read-only, lists their\n"
    "tables, fields and saved queries, and runs Access SQL over them, typed in a highlighting\n"
    "editor or built by clicking a tree of sentences; the rows appear in a grid and can be\n"
    "exported as CSV. A command line lists tables and runs SQL without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillwort developers <quillwort@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window names Tahoma and Courier New; these fonts stand in for them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
