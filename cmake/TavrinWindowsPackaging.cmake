# The Windows installer (NSIS, 64-bit) and a ZIP of the same files for a station without
# installer rights. Everything the window needs beside the programs goes into the same
# folder as tavrin.exe: Qt's libraries, the platform and style plugins in the folders
# where Qt looks for them, and the MinGW runtime that Qt's libraries are linked against
# (the project's own programs link it statically). libpq.dll goes there for both programs.
if(NOT WIN32)
  return()
endif()

if(TARGET tavrin)
  # Qt's imported targets belong to the folder that found them: found here again.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  foreach(module Core Gui Widgets)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
          DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
  install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>
          DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
  # Qt's own Chinese texts (message boxes, the folder picker), where the window looks for
  # them beside the program. Debian's copy is for this very Qt version; .qm files serve
  # every system.
  find_file(TAVRIN_QTBASE_ZH_CN qtbase_zh_CN.qm
            PATHS /usr/share/qt6/translations ${QT6_INSTALL_PREFIX}/translations
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TAVRIN_QTBASE_ZH_CN)
    message(FATAL_ERROR "Qt's Chinese translation qtbase_zh_CN.qm not found "
                        "(Debian: qt6-translations-l10n)")
  endif()
  install(FILES ${TAVRIN_QTBASE_ZH_CN} DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
  if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                      OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "${dll} of the MinGW runtime not found (${CMAKE_CXX_COMPILER})")
      endif()
      install(FILES ${dll_path} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endforeach()
  endif()
endif()

# PostgreSQL's client library, which both programs load for postgresql:// records.
# Its licence asks for its copyright notice in every copy.
if(TARGET tavrin_libpq)
  install(FILES $<TARGET_FILE:tavrin_libpq> DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${TAVRIN_LIBPQ_MINGW_PREFIX}/COPYRIGHT)
    install(FILES ${TAVRIN_LIBPQ_MINGW_PREFIX}/COPYRIGHT DESTINATION ${CMAKE_INSTALL_BINDIR}
            RENAME libpq-COPYRIGHT.txt)
  endif()
endif()

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_FILE_NAME tavrin-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Tavrin)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Tavrin)
# The Start-menu entry (tavrin.exe, whose icon is icon 128) starts the window in the station
# folder, which the installer sets up for every operator account and the uninstaller
# leaves: packaging/windows/station.nsh.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${CMAKE_INSTALL_BINDIR})
set(CPACK_NSIS_CREATE_ICONS_EXTRA "!insertmacro TavrinStartMenuEntry")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "!insertmacro TavrinStartMenuEntryGone")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro TavrinStationFolder
  !insertmacro TavrinLineService")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro TavrinLineServiceGone
  !insertmacro TavrinStationKept")
set(CPACK_NSIS_PACKAGE_NAME Tavrin)
set(CPACK_NSIS_DISPLAY_NAME Tavrin)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/ui/resources/tavrin.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/ui/resources/tavrin.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "${CMAKE_INSTALL_BINDIR}\\\\tavrin.exe")
# A 64-bit installer into the 64-bit Program Files: NSIS makes a 32-bit one by default.
# The station folder's macros; in single quotes, which CPack passes through unchanged.
set(CPACK_NSIS_DEFINES "Target amd64-unicode
  !include '${PROJECT_SOURCE_DIR}/packaging/windows/station.nsh'")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# One installer and one ZIP with every file, whatever install component a rule names.
set(CPACK_MONOLITHIC_INSTALL ON)
