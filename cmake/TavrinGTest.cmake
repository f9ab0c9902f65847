# GoogleTest for the tests. Debian's packaged libraries serve native builds; a cross build
# for Windows compiles Debian's GoogleTest sources with the cross compiler instead, and
# gives the same target names.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(TAVRIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  if(NOT EXISTS ${TAVRIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${TAVRIN_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # SYSTEM: the project's warning flags do not apply to GoogleTest's headers.
  add_subdirectory(${TAVRIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
