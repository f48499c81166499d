# What an install holds beyond the program and its resources (the manual page, the licence notice
# and the change log), and the Debian package made from the install rules:
#   cpack -G DEB            (in the build folder; needs dpkg-dev for the library dependencies)
# The package installs under /usr; the program finds its data folder from its own folder, so the
# prefix chosen at configure time does not matter.

set(quenby_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quenby)
set(quenby_packaging_out ${CMAKE_BINARY_DIR}/packaging)
find_program(QUENBY_GZIP gzip REQUIRED)

# The release date of this version, from the metainfo's release list, dates the change log.
file(GLOB metainfo ${CMAKE_SOURCE_DIR}/resources/share/metainfo/*.metainfo.xml)
file(STRINGS ${metainfo} release_line
     REGEX "<release version=\"${PROJECT_VERSION}\" date=\"[0-9-]+\"")
if(release_line MATCHES "date=\"([0-9-]+)\"")
  set(quenby_release_date ${CMAKE_MATCH_1})
else()
  message(WARNING "The metainfo has no release ${PROJECT_VERSION}; the change log takes today's date")
  string(TIMESTAMP quenby_release_date "%Y-%m-%d" UTC)
endif()
execute_process(COMMAND date -u -R -d "${quenby_release_date} 12:00"
                OUTPUT_VARIABLE quenby_release_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(QUENBY_MAINTAINER "Quenby developers <quenby@quenby.invalid>")
file(WRITE ${quenby_packaging_out}/changelog
"quenby (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${QUENBY_MAINTAINER}  ${quenby_release_rfc2822}
")

# Manual pages and change logs are installed compressed, without a time stamp in the header.
add_custom_command(
  OUTPUT ${quenby_packaging_out}/quenby.1.gz ${quenby_packaging_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/man/quenby.1 ${quenby_packaging_out}/quenby.1
  COMMAND ${QUENBY_GZIP} -9nf ${quenby_packaging_out}/quenby.1
  COMMAND ${QUENBY_GZIP} -9nkf ${quenby_packaging_out}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/man/quenby.1 ${quenby_packaging_out}/changelog
  VERBATIM)
add_custom_target(quenby_docs ALL DEPENDS ${quenby_packaging_out}/quenby.1.gz ${quenby_packaging_out}/changelog.gz)

install(FILES ${quenby_packaging_out}/quenby.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The licence in the form Debian asks for: the notice, and the full text (LICENSE) referred to.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${quenby_doc_dir})
install(FILES ${quenby_packaging_out}/changelog.gz DESTINATION ${quenby_doc_dir})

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
# The libraries the program and its sound player link come from dpkg-shlibdeps (Qt Multimedia's
# among them, through the sound player); what Qt and the program load at run time has to be named: the window system plugins (X11 and Wayland), the GStreamer elements that
# play the sounds and clips, the windows' font and the certificates that TLS checks against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-wayland, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-comic-neue, ca-certificates")

include(CPack)
