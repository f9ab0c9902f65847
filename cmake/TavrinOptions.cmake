# Compiler settings shared by every target of the project.
option(TAVRIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(TAVRIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TAVRIN_HARDEN "Build with _FORTIFY_SOURCE and libstdc++ assertions" ON)

add_library(tavrin_options INTERFACE)
target_compile_options(tavrin_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(TAVRIN_WARNINGS_AS_ERRORS)
  target_compile_options(tavrin_options INTERFACE -Werror)
endif()
if(TAVRIN_HARDEN)
  target_compile_definitions(tavrin_options INTERFACE _GLIBCXX_ASSERTIONS
                             $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=3>)
endif()
if(TAVRIN_SANITIZE)
  target_compile_options(tavrin_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(tavrin_options INTERFACE -fsanitize=address,undefined)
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
