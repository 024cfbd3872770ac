# The Debian package: what it installs besides the program, and how CPack builds it
# (cpack -G DEB in the release build; scripts/package.sh does that). The Windows installer
# and zip are made from the deployed Windows folder by scripts/package.sh, not here.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

set(CORVANE_VENDOR "Tarnwick Technology")
# AppStream component id: the vendor's website host in reverse, "-" written as "_", lower
# case. It names the product for software centres, so it stays when the website moves.
set(CORVANE_APP_ID "example.tarnwick_tech.corvane")
# Date of this release, for the metainfo, the man page and the Debian changelog.
set(CORVANE_RELEASE_DATE "2026-12-21")
set(CORVANE_RELEASE_DATE_RFC2822 "Mon, 21 Dec 2026 00:00:00 +0000")
string(SUBSTRING "${CORVANE_RELEASE_DATE}" 0 4 CORVANE_COPYRIGHT_YEAR)

set(_pkg_src ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(_pkg_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${_pkg_src}/metainfo.xml.in ${_pkg_out}/${CORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${_pkg_src}/copyright.in ${_pkg_out}/copyright @ONLY)
configure_file(${_pkg_src}/changelog.in ${_pkg_out}/changelog @ONLY)
configure_file(${_pkg_src}/corvane.1 ${_pkg_out}/corvane.1 @ONLY)

# Debian wants the man page and changelog gzip'ed at the highest level, without a time stamp.
find_program(CORVANE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${_pkg_out}/corvane.1.gz ${_pkg_out}/changelog.gz
  COMMAND ${CORVANE_GZIP} -9nkf ${_pkg_out}/corvane.1 ${_pkg_out}/changelog
  DEPENDS ${_pkg_out}/corvane.1 ${_pkg_out}/changelog
  COMMENT "Compressing the man page and the changelog")
add_custom_target(corvane_package_docs ALL DEPENDS ${_pkg_out}/corvane.1.gz ${_pkg_out}/changelog.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${_pkg_src}/corvane.desktop DESTINATION share/applications)
install(FILES ${_pkg_out}/${CORVANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${_pkg_out}/corvane.1.gz DESTINATION share/man/man1)
install(FILES ${_pkg_out}/copyright ${_pkg_out}/changelog.gz DESTINATION share/doc/corvane)
install(FILES ${_pkg_src}/lintian-overrides DESTINATION share/lintian/overrides RENAME corvane)

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "${CORVANE_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${CORVANE_VENDOR} <${CORVANE_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN scanner for field technicians")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${CORVANE_WEBSITE_HOST}/")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries are found by dpkg-shlibdeps; ping and arp are programs it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "iputils-ping, net-tools")
# Hebrew and emoji glyphs, the trust store the WAN lookup verifies against, and Qt's own
# texts (the edit menus) in Hebrew.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-color-emoji, ca-certificates, qt6-translations-l10n")
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane gives a quick picture of the local IPv4 network of the PC it runs on.
One window shows the host name and local address, the public (WAN) address
with the organisation that holds it, and one line per live host of the local
/24: its address, its MAC address from the system's ARP table and a device
type guessed from well-known TCP ports. A search box narrows the list.

Warning: Corvane scans as soon as it starts. The moment its window opens it
pings every address of the PC's local /24 (254 addresses), asks arp for each
one that answers and tries up to seven TCP ports on it. It also asks an
IP-information service over HTTPS for the public address. Run it only on
networks you are allowed to scan.

The interface is in Hebrew, with English column titles and device labels.")
include(CPack)
