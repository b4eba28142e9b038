# `make package` (cpack -G DEB): one Debian package with both programs, the
# plug-in, the desktop file and the icons, installed under /usr. Its
# dependencies come from dpkg-shlibdeps, so they name the runtime packages
# (Qt 6 widgets, zlib, libbz2, liblzma, libzstd) of the Debian release that
# builds it, at the versions the programs were linked against.
set(CPACK_GENERATOR DEB)
# cpack packs what is built and builds nothing itself (the package target and
# `make package` build first), so the package test never starts a build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME pellarc)
set(CPACK_PACKAGE_VENDOR "Pellarc")
set(CPACK_PACKAGE_CONTACT "Pellarc developers <pellarc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZIP archiver for classic Macintosh files")
set(CPACK_PACKAGE_DESCRIPTION
    "Pellarc makes and extracts ZIP archives that keep every data fork, resource fork,\n\
type, creator, Finder flag and date of classic Macintosh files; the archives open\n\
with any ZIP tool.")
if(PELLARC_GUI)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         " It comes as a desktop application (pellarc-gui) and a\ncommand-line tool (pellarc).")
else()
  string(APPEND CPACK_PACKAGE_DESCRIPTION " This build has the command-line tool (pellarc) only.")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The folders a Debian package owns with root:root 0755, whatever the umask
# of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# `make package_source`: the sources as they are in the repository, without
# build trees or the repository itself.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/[.]git$" "/build[^/]*/" "/fuzz-out/" "__pycache__" "[.]swp$")
include(CPack)
