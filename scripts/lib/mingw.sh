# Sourced by the Windows scripts: the cross build's target, Debian's MinGW-w64 with POSIX
# threads (the same compilers as cmake/mingw-w64-x86_64.cmake).

mingw_triple=x86_64-w64-mingw32
mingw_cc=$mingw_triple-gcc-posix
mingw_cxx=$mingw_triple-g++-posix
mingw_ar=$mingw_triple-ar

# Wine's search path (Z:folder;...) to the MinGW runtime DLLs that Qt's libraries need; the
# project's own programs link the runtime statically.
mingw_runtime_path() {
  local dll dir path=""
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dir=$(dirname "$(realpath "$($mingw_cxx -print-file-name="$dll")")")
    path="${path:+$path;}Z:$dir"
  done
  echo "$path"
}
