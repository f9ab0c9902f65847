# Install rules for the desktop entry and the icons, and the Debian package. The programs
# add their own install(TARGETS) rules beside their targets.
include(GNUInstallDirs)

set(tavrin_icon_dir ${PROJECT_SOURCE_DIR}/src/ui/resources)
if(TARGET tavrin)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 256)
    install(FILES ${tavrin_icon_dir}/icons/tavrin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tavrin.png)
  endforeach()
  install(FILES ${tavrin_icon_dir}/tavrin.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The udev rule for the build's printer identifiers is configured and installed by
# packaging/CMakeLists.txt, beside the rule's template.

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
set(CPACK_PACKAGE_CONTACT "Tavrin maintainers <tavrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are computed from the programs; the font is not a library, and the
# window's Chinese texts need it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
include(${CMAKE_CURRENT_LIST_DIR}/TavrinWindowsPackaging.cmake)  # Windows only
include(CPack)
