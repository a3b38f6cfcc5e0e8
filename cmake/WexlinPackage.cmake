# Installing and packaging: the manual pages of both programs, and the Debian package that
# "cpack -G DEB" builds in a build folder (wexlin_<version>_<architecture>.deb) with both
# programs, their manual pages, the desktop entry and the icon. The programs, the desktop entry
# and the icon bring their own install rules.

if(UNIX AND NOT APPLE)
  # Manual pages are installed compressed, as Debian keeps them.
  find_program(WEXLIN_GZIP gzip REQUIRED)
  set(manuals "")
  foreach(page wexlin.1 wexlin-cli.1)
    set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
    set(packed ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${WEXLIN_GZIP} -9nc ${source} > ${packed}
      DEPENDS ${source}
      COMMENT "Compressing the manual page ${page}"
      VERBATIM)
    list(APPEND manuals ${packed})
  endforeach()
  add_custom_target(wexlin_manuals ALL DEPENDS ${manuals})
  install(FILES ${manuals} DESTINATION share/man/man1)
endif()

set(CPACK_PACKAGE_NAME wexlin)
set(CPACK_PACKAGE_VENDOR "Wexlin project")
set(CPACK_PACKAGE_CONTACT "Wexlin project <wexlin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_PACKAGE_DESCRIPTION "Wexlin merges text files (word lists, dictionaries, any 8-bit \
text), sorts their lines and writes every line once: exactly, or ignoring the case of ASCII \
letters. The package holds the window program wexlin and the command-line tool wexlin-cli.")
# The libraries come from the programs themselves (dpkg-shlibdeps); the window also needs Qt's
# platform plugins to reach the display, Qt's German texts and the Tahoma of Wine's fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-wine")

include(CPack)
