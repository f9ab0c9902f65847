# Install rules for the desktop entry and the icons, and the packages. The programs add
# their own install(TARGETS) rules beside their targets; packaging/CMakeLists.txt installs
# the udev rule, the manual pages and the Debian documents.
include(GNUInstallDirs)

set(tavrin_icon_dir ${PROJECT_SOURCE_DIR}/src/ui/resources)
# A desktop entry and freedesktop icons mean nothing on Windows, where the program file
# carries its icon and the installer makes the Start-menu entry.
if(TARGET tavrin AND NOT WIN32)
  # The main window's entry, and the line station window's, which opens a profile given
  # (a .toml file opened with it) or asks for one.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrin.desktop
                ${PROJECT_SOURCE_DIR}/packaging/tavrin-line.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tavrin)
  foreach(size 16 24 32 48 256)
    install(FILES ${tavrin_icon_dir}/icons/tavrin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tavrin.png COMPONENT tavrin)
  endforeach()
  install(FILES ${tavrin_icon_dir}/tavrin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT tavrin)
endif()

# The installed window must start: install into a scratch root and run it once on Qt's
# offscreen platform.
if(TAVRIN_BUILD_TESTS AND TARGET tavrin AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME installed_window_smoke
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DSTAGE_DIR=${PROJECT_BINARY_DIR}/smoke-install
                   -P ${PROJECT_SOURCE_DIR}/cmake/TavrinSmokeTest.cmake)
  set_tests_properties(installed_window_smoke PROPERTIES LABELS smoke TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

# The Debian packages: settings of their own, in one file.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(${CMAKE_CURRENT_LIST_DIR}/TavrinPackagingDeb.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/TavrinWindowsPackaging.cmake)  # Windows only

include(CPack)
