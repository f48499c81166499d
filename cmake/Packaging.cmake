# What an install holds beyond the program and its resources (the manual page, the licence notice
# and the change log), and the Debian package made from the install rules:
#   cpack -G DEB            (in the build folder; needs dpkg-dev for the library dependencies)
# Its version is the program's with the revision of the newest entry of packaging/changelog.
# The package installs under /usr; the program finds its data folder from its own folder, so the
# prefix chosen at configure time does not matter.

set(quenby_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quenby)
set(quenby_packaging_out ${CMAKE_BINARY_DIR}/packaging)
find_program(QUENBY_GZIP gzip REQUIRED)

# The package's own change log: one entry for each release of the package, newest first. The
# program's version is the upstream part of the newest entry's version; what follows its last hyphen
# counts the package's releases of that version (the Debian revision).
set(quenby_changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quenby_changelog})
file(STRINGS ${quenby_changelog} quenby_changelog_top LIMIT_COUNT 1)
if(NOT quenby_changelog_top MATCHES "^quenby \\(([0-9][0-9A-Za-z.+~]*)-([0-9A-Za-z.+~]+)\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with an entry \"quenby (VERSION-REVISION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest entry of packaging/changelog is for ${CMAKE_MATCH_1}-${CMAKE_MATCH_2}, "
                      "but the program is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}-1")
endif()
set(QUENBY_PACKAGE_REVISION ${CMAKE_MATCH_2})

set(QUENBY_MAINTAINER "Quenby developers <quenby@quenby.invalid>")

# Manual pages and change logs are installed compressed, without a time stamp in the header.
add_custom_command(
  OUTPUT ${quenby_packaging_out}/quenby.1.gz ${quenby_packaging_out}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/man/quenby.1 ${quenby_packaging_out}/quenby.1
  COMMAND ${QUENBY_GZIP} -9nf ${quenby_packaging_out}/quenby.1
  COMMAND ${CMAKE_COMMAND} -E copy ${quenby_changelog} ${quenby_packaging_out}/changelog.Debian
  COMMAND ${QUENBY_GZIP} -9nf ${quenby_packaging_out}/changelog.Debian
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/man/quenby.1 ${quenby_changelog}
  VERBATIM)
add_custom_target(quenby_docs ALL DEPENDS ${quenby_packaging_out}/quenby.1.gz ${quenby_packaging_out}/changelog.Debian.gz)

install(FILES ${quenby_packaging_out}/quenby.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence in the form Debian asks for: the notice, and the full text (LICENSE) referred to.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${quenby_doc_dir})
install(FILES ${quenby_packaging_out}/changelog.Debian.gz DESTINATION ${quenby_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenby)
set(CPACK_PACKAGE_VENDOR "Quenby developers")
set(CPACK_PACKAGE_CONTACT "${QUENBY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "new-mail notifier for POP3 mailboxes")
set(CPACK_PACKAGE_DESCRIPTION
"Quenby sits in the notification area of the desktop. Every few minutes, or
when asked, it logs in to a POP3 mailbox (plain or over TLS) and asks how many
messages are there. When the number has grown it plays a chime, shows its
new-mail icon and a desktop notification, and puts the number of new messages
into the icon's tip.

It never downloads, reads or deletes a message. Accounts checked successfully
are remembered and completed while the server name is typed; passwords are
saved only in enciphered form.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUENBY_PACKAGE_REVISION})
# What Qt and the program load at run time has to be named: the window system plugins (X11 and
# Wayland), the GStreamer elements that play the sounds and clips, the windows' font and the
# certificates that TLS checks against. The libraries the three programs link are added when the
# package is made (below).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-wayland, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-comic-neue, ca-certificates")
# cpack's own dpkg-shlibdeps run would also add ldconfig calls to postinst and postrm for any shared
# object under /usr/lib, the TLS module in /usr/lib/quenby among them, which the loader never
# looks at. So the libraries come from a run of ours, on the built programs, just before packing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
find_program(QUENBY_DPKG_SHLIBDEPS dpkg-shlibdeps)
file(GENERATE OUTPUT ${quenby_packaging_out}/CPackProjectConfig.cmake CONTENT
"# Read by cpack before it packs: the libraries that the program, its sound player and its TLS
# module link, as dpkg-shlibdeps names their packages, go in front of the package's Depends.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  if(NOT EXISTS \"${QUENBY_DPKG_SHLIBDEPS}\")
    message(FATAL_ERROR \"The Debian package needs dpkg-shlibdeps (the package dpkg-dev)\")
  endif()
  set(quenby_shlibdeps_dir \"\${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps\")
  file(REMOVE_RECURSE \"\${quenby_shlibdeps_dir}\")
  file(WRITE \"\${quenby_shlibdeps_dir}/debian/control\" \"\")
  execute_process(
    COMMAND \"${QUENBY_DPKG_SHLIBDEPS}\" -O \"$<TARGET_FILE:quenby>\" \"$<TARGET_FILE:quenby_sound>\" \"$<TARGET_FILE:quenby_tls>\"
    WORKING_DIRECTORY \"\${quenby_shlibdeps_dir}\"
    OUTPUT_VARIABLE quenby_shlibdeps ERROR_VARIABLE quenby_shlibdeps_errors RESULT_VARIABLE quenby_shlibdeps_status)
  if(NOT quenby_shlibdeps_status EQUAL 0 OR NOT quenby_shlibdeps MATCHES \"shlibs:Depends=([^\\n]+)\")
    message(FATAL_ERROR \"dpkg-shlibdeps failed: \${quenby_shlibdeps_errors}\")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${CMAKE_MATCH_1}, \${CPACK_DEBIAN_PACKAGE_DEPENDS}\")
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${quenby_packaging_out}/CPackProjectConfig.cmake)

include(CPack)
