# Compiler settings shared by every target of the project.
option(TAVRIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(TAVRIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAVRIN_SANITIZE_THREAD "Build with ThreadSanitizer (not with TAVRIN_SANITIZE)" OFF)
if(TAVRIN_SANITIZE AND TAVRIN_SANITIZE_THREAD)
  # The two runtimes cannot share one program.
  message(FATAL_ERROR "TAVRIN_SANITIZE and TAVRIN_SANITIZE_THREAD exclude each other")
endif()
option(TAVRIN_HARDEN "Build with _FORTIFY_SOURCE and libstdc++ assertions" ON)

add_library(tavrin_options INTERFACE)
target_compile_options(tavrin_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TAVRIN_WARNINGS_AS_ERRORS)
  target_compile_options(tavrin_options INTERFACE -Werror)
endif()
if(TAVRIN_HARDEN)
  target_compile_definitions(tavrin_options INTERFACE _GLIBCXX_ASSERTIONS)
  # A packager's flags (Debian's dpkg-buildflags give -D_FORTIFY_SOURCE=2) choose the level
  # themselves: a second definition would be a redefinition warning, an error here.
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE} ${CMAKE_CXX_FLAGS_RELWITHDEBINFO}"
     MATCHES "_FORTIFY_SOURCE")
    target_compile_definitions(tavrin_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=3>)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Relocations read-only and resolved at start (bindnow), as Debian's hardening asks.
    target_link_options(tavrin_options INTERFACE LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
if(TAVRIN_SANITIZE)
  target_compile_options(tavrin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(tavrin_options INTERFACE -fsanitize=address,undefined)
endif()
if(TAVRIN_SANITIZE_THREAD)
  target_compile_options(tavrin_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tavrin_options INTERFACE -fsanitize=thread)
endif()
if(MSVC)
  # The sources, their Chinese texts included, are UTF-8, and so are the programs' narrow
  # strings. The resource compiler takes no such option.
  target_compile_options(tavrin_options INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:/utf-8>)
endif()
if(WIN32)
  # Windows builds take the wide-character Win32 interface and a static runtime, so the
  # cross-compiled test programs run under Wine without extra DLLs.
  target_compile_definitions(tavrin_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  if(MINGW)
    target_link_options(tavrin_options INTERFACE -static -static-libgcc -static-libstdc++)
    if(TAVRIN_HARDEN)
      # MinGW-w64's _FORTIFY_SOURCE checks live in GCC's libssp.
      target_link_libraries(tavrin_options INTERFACE ssp)
    endif()
  endif()
endif()
