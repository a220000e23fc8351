# What `cmake --install` puts where.  Included from the top CMakeLists.txt after src/ and before
# tests/ (the tests use the FOLVANE_* paths set here).
#
# Linux: the program, its desktop entry and AppStream metadata, the icon for the hicolor theme
# (the SVG, and PNG sizes rendered from it at build time by make_icons), and the man page that
# gen-manpage builds from the program's --help.  macOS: the program alone; a bundle is another
# matter.
include(GNUInstallDirs)

install(TARGETS folvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT APPLE)
  # The whole program, which the launcher loads from there (src/CMakeLists.txt).
  install(TARGETS folvane_program LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/folvane)
endif()

if(APPLE)
  return()
endif()

# The AppStream component id; the desktop entry keeps the program's own name (folvane.desktop),
# which the metadata names as its launchable.
set(FOLVANE_APP_ID io.github.folvane.folvane)
set(FOLVANE_LINUX_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)
set(FOLVANE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(FOLVANE_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(FOLVANE_MAN_PAGE ${PROJECT_BINARY_DIR}/man/folvane.1)

# The PNG sizes, rendered from the SVG by make_icons, which needs no display.  Only make_icons
# links Qt Svg: the program does not, so the package does not depend on it.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(make_icons ${FOLVANE_LINUX_DIR}/make_icons.cpp)
target_link_libraries(make_icons PRIVATE Qt6::Gui Qt6::Svg)
set(icon_pngs)
foreach(size IN LISTS FOLVANE_ICON_SIZES)
  list(APPEND icon_pngs ${FOLVANE_ICON_DIR}/${size}x${size}/apps/folvane.png)
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND make_icons ${FOLVANE_LINUX_DIR}/folvane.svg ${FOLVANE_ICON_DIR} ${FOLVANE_ICON_SIZES}
  DEPENDS make_icons ${FOLVANE_LINUX_DIR}/folvane.svg
  COMMENT "Rendering the PNG sizes of folvane.svg"
  VERBATIM)

# The man page, from the template and the built program's --help and --version (which need no
# display).  Compressed as Debian ships man pages; -n leaves the time out, so builds match.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
add_custom_command(OUTPUT ${FOLVANE_MAN_PAGE} ${FOLVANE_MAN_PAGE}.gz
  COMMAND ${Python3_EXECUTABLE} ${FOLVANE_LINUX_DIR}/gen-manpage
          --program $<TARGET_FILE:folvane>
          --template ${FOLVANE_LINUX_DIR}/folvane.1.in
          --metainfo ${FOLVANE_LINUX_DIR}/${FOLVANE_APP_ID}.metainfo.xml
          --output ${FOLVANE_MAN_PAGE}
  COMMAND gzip -9 -n -f -k ${FOLVANE_MAN_PAGE}
  DEPENDS folvane ${FOLVANE_LINUX_DIR}/gen-manpage ${FOLVANE_LINUX_DIR}/folvane.1.in
          ${FOLVANE_LINUX_DIR}/${FOLVANE_APP_ID}.metainfo.xml
  COMMENT "Building the man page from folvane --help"
  VERBATIM)

# The desktop entry names the installed program by its full path (see the entry), so it is
# written when the prefix is known: at install time (`--prefix`, or /usr for the package).  The
# copy made here, for the configured prefix, is the one the tests validate.
set(FOLVANE_INSTALLED_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/folvane)
set(FOLVANE_DESKTOP_ENTRY ${PROJECT_BINARY_DIR}/folvane.desktop)
configure_file(${FOLVANE_LINUX_DIR}/folvane.desktop.in ${FOLVANE_DESKTOP_ENTRY} @ONLY)
install(CODE "
  set(FOLVANE_INSTALLED_PROGRAM \"${CMAKE_INSTALL_BINDIR}/folvane\")
  if(NOT IS_ABSOLUTE \"\${FOLVANE_INSTALLED_PROGRAM}\")
    set(FOLVANE_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/\${FOLVANE_INSTALLED_PROGRAM}\")
  endif()
  configure_file(\"${FOLVANE_LINUX_DIR}/folvane.desktop.in\" \"${PROJECT_BINARY_DIR}/installed/folvane.desktop\" @ONLY)
")

add_custom_target(folvane_install_data ALL DEPENDS ${icon_pngs} ${FOLVANE_MAN_PAGE} ${FOLVANE_MAN_PAGE}.gz)

install(FILES ${PROJECT_BINARY_DIR}/installed/folvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${FOLVANE_LINUX_DIR}/${FOLVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${FOLVANE_LINUX_DIR}/folvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS FOLVANE_ICON_SIZES)
  install(FILES ${FOLVANE_ICON_DIR}/${size}x${size}/apps/folvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${FOLVANE_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian looks for the licence as share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/folvane RENAME copyright)
