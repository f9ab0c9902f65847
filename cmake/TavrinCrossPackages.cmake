# Header-only packages serve every target system, but Debian installs them beside the
# native headers in /usr/include, which a cross compiler must not search. For a cross build
# their headers are copied into the build tree and offered by a package file of their own.
if(EXISTS /usr/include/CLI/CLI.hpp AND EXISTS /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
  set(cli11_root ${CMAKE_BINARY_DIR}/cross-packages/CLI11)
  file(COPY /usr/include/CLI DESTINATION ${cli11_root}/include)
  file(COPY /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake DESTINATION ${cli11_root})
  file(WRITE ${cli11_root}/CLI11Config.cmake
       "if(NOT TARGET CLI11::CLI11)\n"
       "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
       "  set_target_properties(CLI11::CLI11 PROPERTIES\n"
       "                        INTERFACE_INCLUDE_DIRECTORIES \"${cli11_root}/include\")\n"
       "endif()\n")
  set(CLI11_DIR ${cli11_root} CACHE PATH "CLI11 package for the cross build" FORCE)
endif()
