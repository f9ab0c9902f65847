# Installs the build into STAGE_DIR (as DESTDIR) and starts the installed window once with
# --smoke-test: it must show its window, close it after one turn of the event loop and exit 0.
foreach(var BUILD_DIR STAGE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE_DIR})
set(ENV{DESTDIR} ${STAGE_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                RESULT_VARIABLE install_result OUTPUT_QUIET)
if(NOT install_result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${install_result}")
endif()

set(expected
    usr/bin/tavrin
    usr/bin/tavrin-cli
    usr/share/man/man1/tavrin.1.gz
    usr/share/man/man1/tavrin-cli.1.gz
    usr/share/doc/tavrin/copyright
    usr/share/doc/tavrin/changelog.gz
    usr/share/doc/tavrin-cli/copyright
    usr/share/doc/tavrin-cli/changelog.gz
    usr/share/applications/tavrin.desktop
    usr/share/applications/tavrin-line.desktop
    usr/lib/systemd/system/tavrin-line@.service
    usr/share/icons/hicolor/16x16/apps/tavrin.png
    usr/share/icons/hicolor/48x48/apps/tavrin.png
    usr/share/icons/hicolor/256x256/apps/tavrin.png
    usr/share/icons/hicolor/scalable/apps/tavrin.svg
    usr/lib/udev/rules.d/60-tavrin-printer.rules)
foreach(file ${expected})
  if(NOT EXISTS ${STAGE_DIR}/${file})
    message(FATAL_ERROR "not installed: /${file}")
  endif()
endforeach()

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${STAGE_DIR}/usr/bin/tavrin --smoke-test
                RESULT_VARIABLE run_result TIMEOUT 120)
if(NOT run_result EQUAL 0)
  message(FATAL_ERROR "installed tavrin --smoke-test failed: ${run_result}")
endif()
message(STATUS "installed tavrin started and closed")
