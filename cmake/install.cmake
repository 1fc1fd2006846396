# Install rules (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# The version is the one the program shows on its opening picture.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/session/startup_state.h vorl_version_line REGEX "kVersionText = \"")
string(REGEX REPLACE ".*kVersionText = \"([^\" ]+) *\".*" "\\1" VORL_VERSION "${vorl_version_line}")

set(VORL_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/vorlink)
# The programs find the installed data from their own place, so an installed tree can move.
file(RELATIVE_PATH vorl_data_from_bin /${CMAKE_INSTALL_BINDIR} /${VORL_DATA_INSTALL_DIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/install_layout.h.in ${CMAKE_BINARY_DIR}/generated/install_layout.h @ONLY)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vorlink vorlview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The check value is written after the last change to the installed file (strip included,
# which runs inside the rule above), so an installed or packaged program passes its check.
install(CODE "
  set(vorl_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  if(CMAKE_INSTALL_DO_STRIP)
    # What Debian's own strip step also drops: the compiler's notes.
    foreach(vorl_program $<TARGET_FILE_NAME:vorlink> $<TARGET_FILE_NAME:vorlview>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\${vorl_bin}/\${vorl_program}\")
    endforeach()
  endif()
  execute_process(COMMAND \"$<TARGET_FILE:vorl_selfcheck_stamp>\" \"\${vorl_bin}/$<TARGET_FILE_NAME:vorlink>\"
                  RESULT_VARIABLE vorl_rc)
  if(NOT vorl_rc EQUAL 0)
    message(FATAL_ERROR \"could not stamp the check value into \${vorl_bin}/$<TARGET_FILE_NAME:vorlink>\")
  endif()")

install(FILES ${VORL_DATA_DIR}/vl.hlp ${VORL_DATA_DIR}/vorli.doc DESTINATION ${VORL_DATA_INSTALL_DIR})

set(VORL_MAINTAINER "Vorlink developers <vorlink@example.org>")

# Man pages and the changelog, compressed as Debian wants them (no name or time in the
# gzip header); uncompressed where there is no gzip.
find_program(VORL_GZIP gzip)
set(vorl_gz_outputs "")
function(vorl_install_compressed src out dest)
  if(VORL_GZIP)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DGZIP=${VORL_GZIP} -DIN=${src} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake
      DEPENDS ${src} ${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake VERBATIM)
    set(vorl_gz_outputs ${vorl_gz_outputs} ${out} PARENT_SCOPE)
    install(FILES ${out} DESTINATION ${dest})
  else()
    install(FILES ${src} DESTINATION ${dest})
  endif()
endfunction()

foreach(page vorlink.1 vorlview.1 pt_BR/vorlink.1 pt_BR/vorlview.1)
  get_filename_component(lang "${page}" DIRECTORY)
  if(lang)
    set(dest ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
  else()
    set(dest ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  vorl_install_compressed(${CMAKE_SOURCE_DIR}/data/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz ${dest})
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
vorl_install_compressed(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(vorl_compressed_docs ALL DEPENDS ${vorl_gz_outputs})

# --- Debian package: vorlink_<version>_<arch>.deb, dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlink)
set(CPACK_PACKAGE_VERSION ${VORL_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen terminal program for calling bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Vorlink calls bulletin-board systems from a Linux terminal: a dialling
directory with redial, an ANSI terminal, Zmodem, Ymodem-G, Xmodem and ASCII
transfers, automatic Zmodem downloads, setup menus and a text viewer, with
the stand-alone viewer vorlview. A built-in modem reaches BBSs over telnet
and SSH; a real modem on a serial device works as well. Its screens and
texts are in Portuguese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lrzsz, openssh-client")
include(CPack)
