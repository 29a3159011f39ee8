# The Debian package (scripts/package): what `cmake --install` lays out, under /usr, with the
# dependencies dpkg-shlibdeps finds in the programs plus what they load at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora developers <maintainers@velmora.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "script-driven caption (telop) display")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded, not linked: the window system plugin, and the font the captions fall back to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")
# Japanese texts for Qt's own dialogs (file and font choosers, standard buttons).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-ipafont-mincho")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Folders as Debian expects them whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The long description under the summary; CPack indents each line, "." is an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora shows a page of caption lines in a window that can lose its title
bar, menu bar and border, take the shape of its text and turn transparent,
so that captions can lie over other programs or feed video equipment.
Lines have outlines, ruby, coloured spans and hatched backgrounds, in rows
or in vertical columns; a line-oriented script drives them from files, the
keyboard, the clipboard, a serial port, other programs (velmora-send) and
the Parlor chat plugin.
.
velmora-render renders a script into PNG frames without a display.")
include(CPack)
