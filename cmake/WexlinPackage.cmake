# Installing and packaging: the manual pages of both programs, the copyright file and the
# changelog, and the Debian package that "cpack -G DEB" builds in a build folder
# (wexlin_<version>_<architecture>.deb) with both programs, their manual pages, the desktop
# entry, the icons and those two documents. The programs, the desktop entry and the icons bring
# their own install rules.

set(WEXLIN_PACKAGE_NAME wexlin)
set(WEXLIN_PACKAGE_CONTACT "Wexlin project <wexlin@example.org>")

# The machine-readable copyright file of the package, made from LICENSE: its copyright line
# names the holders, and the text after it is the licence (the Expat licence, which Debian
# names so; the MIT licence in other words).
function(wexlin_debian_copyright license output)
  file(READ ${license} text)
  if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "${license}: no copyright line followed by the licence")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  # Continuation lines start with a space; an empty line is written as " .".
  string(REGEX REPLACE "\n\n" "\n.\n" body "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\n" "\n " body " ${body}")
  file(WRITE ${output}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "Upstream-Contact: ${WEXLIN_PACKAGE_CONTACT}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holders}\n"
    "License: Expat\n"
    "${body}\n")
endfunction()

# The date line of a Debian changelog entry for an ISO date (YYYY-MM-DD): "Mon, 14 Dec 2026
# 00:00:00 +0000". The weekday is Sakamoto's: Sundays are 0.
function(wexlin_changelog_date iso output_var)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: ${iso} is no date of the form YYYY-MM-DD")
  endif()
  set(day ${CMAKE_MATCH_3})
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR month_index "${month} - 1")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  list(GET offsets ${month_index} offset)
  set(weekday_year ${year})
  if(month LESS 3)
    math(EXPR weekday_year "${year} - 1")
  endif()
  math(EXPR weekday "(${weekday_year} + ${weekday_year} / 4 - ${weekday_year} / 100 \
+ ${weekday_year} / 400 + ${offset} + 1${day} - 100) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${month_index} month_name)
  set(${output_var} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# The package's changelog in Debian's format, made from CHANGELOG.md: each "## VERSION - DATE"
# heading starts an entry, each "- " item becomes a change ("  * ") and its lines indented by
# two spaces go on below it. The newest entry must be the version that is built.
function(wexlin_debian_changelog source output)
  file(READ ${source} text)
  # Each line becomes one list element; a semicolon of the text is kept aside meanwhile.
  string(ASCII 1 semicolon)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(changelog "")
  set(versions "")
  set(trailer "")
  foreach(line IN LISTS lines)
    string(REPLACE "${semicolon}" ";" line "${line}")
    if(line MATCHES "^## ([^ ]+) - ([^ ]+)$")
      set(version ${CMAKE_MATCH_1})
      wexlin_changelog_date(${CMAKE_MATCH_2} date)
      string(APPEND changelog "${trailer}${WEXLIN_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${WEXLIN_PACKAGE_CONTACT}  ${date}\n\n")
      list(APPEND versions ${version})
    elseif(versions AND line MATCHES "^(- |  )([^ ].*)$")
      # Debian's changelog lines stay within 80 columns; the items gain two of them.
      string(LENGTH "${line}" width)
      if(width GREATER 78)
        message(FATAL_ERROR "${source}: a line of ${width} columns, 78 at most:\n${line}")
      endif()
      string(REGEX REPLACE "^- " "* " line "${line}")
      string(APPEND changelog "  ${line}\n")
    endif()
  endforeach()
  list(GET versions 0 newest)
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${source}: the newest entry is ${newest}, the version built is "
                        "${PROJECT_VERSION}")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  file(WRITE ${output} "${changelog}${trailer}")
endfunction()

if(UNIX AND NOT APPLE)
  set(documents ${PROJECT_BINARY_DIR}/doc)
  wexlin_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${documents}/copyright)
  wexlin_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${documents}/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

  # Manual pages and the changelog are installed compressed as Debian keeps them: gzip -9
  # without the file's name and time, so the same sources give the same package.
  find_program(WEXLIN_GZIP gzip REQUIRED)
  set(packed_files "")
  foreach(page wexlin.1 wexlin-cli.1)
    list(APPEND packed_files ${PROJECT_SOURCE_DIR}/docs/man/${page} ${PROJECT_BINARY_DIR}/man/${page}.gz)
  endforeach()
  list(APPEND packed_files ${documents}/changelog ${documents}/changelog.gz)
  set(packed "")
  while(packed_files)
    list(POP_FRONT packed_files source target)
    get_filename_component(name ${source} NAME)
    get_filename_component(folder ${target} DIRECTORY)
    add_custom_command(OUTPUT ${target}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${WEXLIN_GZIP} -9nc ${source} > ${target}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND packed ${target})
  endwhile()
  add_custom_target(wexlin_packed_documents ALL DEPENDS ${packed})
  install(FILES ${PROJECT_BINARY_DIR}/man/wexlin.1.gz ${PROJECT_BINARY_DIR}/man/wexlin-cli.1.gz
          DESTINATION share/man/man1)
  install(FILES ${documents}/copyright ${documents}/changelog.gz
          DESTINATION share/doc/${WEXLIN_PACKAGE_NAME})

  # Programs are stripped as Debian strips them (dh_strip): no symbols, and neither the
  # compilers' notes (.comment) nor the .note section, which nothing reads at run time. The
  # script runs on the package's files before they are packed, so an installed build keeps its
  # symbols.
  set(strip_script ${PROJECT_BINARY_DIR}/WexlinStripPackage.cmake)
  file(CONFIGURE OUTPUT ${strip_script} CONTENT [[
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT programs)
  message(FATAL_ERROR "No programs to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin")
endif()
foreach(program IN LISTS programs)
  execute_process(
    COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]] @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${strip_script})
endif()

set(CPACK_PACKAGE_NAME ${WEXLIN_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Wexlin project")
set(CPACK_PACKAGE_CONTACT "${WEXLIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "merge text files and remove duplicate lines")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The long description: lines of at most 80 columns, an empty line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION "\
Wexlin collects text files such as word lists, dictionaries and other lists
of lines, sorts all their lines together and writes each line once to one
output file, which it overwrites or appends to. Lines are compared exactly
or ignoring the case of the letters A to Z; empty lines are left out, and
the result tells how many duplicate lines were removed.

It is built for lists of tens of millions of lines. A list larger than
memory is sorted in runs on the disk and merged, and an output file is
replaced only once every line is written, so a failure or an abort leaves
the old list as it was. Files are read and written byte for byte as
Windows-1252 text, so any 8-bit text passes through unchanged.

The package holds the window program wexlin and the command-line tool
wexlin-cli, which runs the same job from a terminal or a script.")
# The libraries come from the programs themselves (dpkg-shlibdeps); the window also needs Qt's
# platform plugins to reach the display, Qt's German texts and the Tahoma of Wine's fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, fonts-wine")

include(CPack)
