# The Debian package, from what install.cmake installs.  Included last from the top
# CMakeLists.txt; after a build, in the build folder:
#
#     cpack -G DEB        ->  folvane_<version>-1_<arch>.deb
#
# The dependencies come from the libraries the program links (dpkg-shlibdeps, Debian package
# dpkg-dev), so they follow the build machine's Qt and the other libraries without a list kept
# by hand.
set(CPACK_PACKAGE_NAME folvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Folvane developers")
# No public address for the maintainers yet: a local one that reaches nobody, rather than an
# address that looks real.  Replace it when the package is published.
set(CPACK_PACKAGE_CONTACT "Folvane developers <folvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshot tool for the system tray")
set(CPACK_PACKAGE_DESCRIPTION
    "Folvane lives in the system tray and captures a region or the whole desktop
from global hotkeys or the command line. Each capture opens in an editor with
annotation tools; the result is copied, saved as PNG or JPEG, or uploaded to
SFTP, FTP/FTPS, S3-compatible storage or a custom HTTP API, with the public URL
put on the clipboard. Works in X11 and, through the desktop portal, Wayland sessions.")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# QtKeychain opens libsecret at run time instead of linking it, so dpkg-shlibdeps cannot see it;
# without it the credential store cannot use the Secret Service (GNOME Keyring and the like).
# What dpkg-shlibdeps finds is added to this list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# Copy Text needs at least one language for Tesseract.  Qt's Wayland platform is a plugin that
# Qt loads at run time, so dpkg-shlibdeps cannot see it either; without it a Wayland session runs
# the program through XWayland, which still captures through the portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-eng, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Without the symbol table the program still names the functions in a crash report: -rdynamic
# puts them in the dynamic symbol table, which stripping keeps.
set(CPACK_STRIP_FILES ON)

# cpack packs the tree as built (make package builds it first) instead of building every target,
# tests included, on its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(NOT APPLE)
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
