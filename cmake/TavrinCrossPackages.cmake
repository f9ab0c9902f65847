# Header-only packages serve every target system, but Debian installs them beside the
# native headers in /usr/include, which a cross compiler must not search. For a cross build
# their headers are copied into the build tree and offered by a package file of their own.
#   tavrin_cross_header_package(<package> <target> <folder in /usr/include> <Debian's config folder>)
function(tavrin_cross_header_package package target headers config)
  if(NOT EXISTS /usr/include/${headers} OR NOT EXISTS ${config}/${package}ConfigVersion.cmake)
    return()
  endif()
  set(root ${CMAKE_BINARY_DIR}/cross-packages/${package})
  file(COPY /usr/include/${headers} DESTINATION ${root}/include)
  file(COPY ${config}/${package}ConfigVersion.cmake DESTINATION ${root})
  file(WRITE ${root}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES\n"
       "                        INTERFACE_INCLUDE_DIRECTORIES \"${root}/include\")\n"
       "endif()\n")
  set(${package}_DIR ${root} CACHE PATH "${package} package for the cross build" FORCE)
endfunction()

tavrin_cross_header_package(CLI11 CLI11::CLI11 CLI /usr/share/cmake/CLI11)
tavrin_cross_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann
                            /usr/share/cmake/nlohmann_json)

# toml++ (line profiles), used header-only on every system; it has no config of its own here.
if(EXISTS /usr/include/toml++/toml.h)
  set(toml_root ${CMAKE_BINARY_DIR}/cross-packages/tomlplusplus)
  file(COPY /usr/include/toml++ DESTINATION ${toml_root}/include)
  set(TAVRIN_TOML_INCLUDE_DIR ${toml_root}/include CACHE PATH "toml++ headers for the cross build" FORCE)
endif()
