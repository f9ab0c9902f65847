# The Debian packages, made with `cpack -G DEB` (scripts/debian/package.sh): `tavrin-cli`
# (the command-line twin, the udev rule and the station folder, without Qt: a line's
# automation host needs no display), `tavrin` (the window, the desktop entry, the icons; it
# depends on the twin of the same version) and `tavrin-printer-sim` (the simulator, for
# training and tests: not on every operator's station). Anything installed without a
# component of its own goes into `tavrin`.

set(TAVRIN_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian packages, \"Name <address>\" (needed by cpack -G DEB)")

set(CPACK_GENERATOR DEB)
# packaging/CMakeLists.txt: the systemd unit names the twin under this prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX ${TAVRIN_DEB_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tavrin)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(TAVRIN_PACKAGE_MAINTAINER)
  set(CPACK_PACKAGE_CONTACT "${TAVRIN_PACKAGE_MAINTAINER}")
endif()
# Checks the maintainer when the packages are made, and lets each package's own first
# description line be its summary.
configure_file(${CMAKE_CURRENT_LIST_DIR}/TavrinCPackDeb.cmake.in
               ${PROJECT_BINARY_DIR}/TavrinCPackDeb.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/TavrinCPackDeb.cmake)
# Library dependencies are computed from the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TAVRIN_PACKAGE_NAME tavrin)
# The font is not a library, and the window's Chinese texts need it.
set(CPACK_DEBIAN_TAVRIN_PACKAGE_DEPENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_TAVRIN_PACKAGE_SUGGESTS "tavrin-printer-sim")
# The window's package holds the window only; the twin's, which it needs for the udev rule
# and the station folder, comes with it at the same version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_TAVRIN_DEPENDS tavrin-cli)
set(CPACK_DEBIAN_TAVRIN_DESCRIPTION
    "production configuration and data import for handheld inkjet coders
Tavrin is the tool a factory operator uses at the end of a production line to
configure four-head handheld inkjet coding printers over USB, one button press
per printer: it sends the model, the serial number, the languages and the
counters to clear, judges the printer's reply and appends a line to the
production log. It also copies jobs, pictures, databases, fonts or icons from a
local folder into the printer.

This package holds the window (tavrin) and its desktop entry, which starts it
in the station folder /var/lib/tavrin that the tavrin-cli package sets up.")

set(CPACK_DEBIAN_TAVRIN-CLI_PACKAGE_NAME tavrin-cli)
# postinst makes the line station service's system user.
set(CPACK_DEBIAN_TAVRIN-CLI_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_TAVRIN-CLI_DESCRIPTION
    "command-line production configuration for handheld inkjet coders
tavrin-cli is the command-line twin of the Tavrin window, for line automation
and hosts without a display: it configures a four-head handheld inkjet coding
printer over USB (model, serial number, languages, counters to clear), appends
the run to the production log and the records, imports files into the printer
and reports on the recorded runs. It needs no graphical libraries.

This package also holds a udev rule that gives the printer's node to group lp
and to the user at the seat, and sets up the station folder /var/lib/tavrin
(group lp, setgid) where every operator in group lp writes the same production
log and records. Its systemd unit tavrin-line@NAME runs a line station with the
profile /etc/tavrin/line/NAME.toml as the system user tavrin (group lp).")
set(tavrin_deb_scripts ${PROJECT_BINARY_DIR}/packaging/debian)
file(COPY ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
     DESTINATION ${tavrin_deb_scripts}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_TAVRIN-CLI_PACKAGE_CONTROL_EXTRA
    ${tavrin_deb_scripts}/postinst ${tavrin_deb_scripts}/postrm)

set(CPACK_DEBIAN_TAVRIN-PRINTER-SIM_PACKAGE_NAME tavrin-printer-sim)
set(CPACK_DEBIAN_TAVRIN-PRINTER-SIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TAVRIN-PRINTER-SIM_DESCRIPTION
    "printer simulator for training and testing Tavrin
tavrin-printer-sim plays a Tavrin handheld inkjet coder on a pseudo-terminal,
with the USB entries a real printer has under a folder of its own, or on a USB
printer gadget node. The window and the command-line twin reach it with
--device-root, so production runs and data imports can be practised and tested
without hardware. It can also misbehave on purpose: refuse, cut short, delay or
never answer a frame.")
