#!/usr/bin/env bash
# Style and static checks: clang-format on every C++ file, no CR line ends or trailing
# blanks in any text file, includes in src/ and tools/ running downward only, operating
# system code in src/ and tools/ only in platform/<os>/ folders, and clang-tidy on src/
# and tools/ against the dev build's compile commands. Exits non-zero after listing every
# finding of every kind.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

# The major version a tool's --version names, or nothing.
major_version() {
  "$1" --version 2>/dev/null | grep -oE 'version [0-9]+' | head -n1 | grep -oE '[0-9]+' || true
}
# pick_tool NAME: the command for NAME. CI checks with version 14 and another version formats
# and warns differently, so 14 comes first (NAME-14, or NAME that is 14); with only another
# version present that one runs, saying so, rather than no check at all.
pick_tool() {
  local name=$1 candidate version
  for candidate in "$name-14" "$name"; do
    if command -v "$candidate" >/dev/null && [ "$(major_version "$candidate")" = 14 ]; then
      echo "$candidate"
      return 0
    fi
  done
  # The unnumbered one, then the newest numbered one.
  for candidate in "$name" $(compgen -c "$name-" | grep -E "^$name-[0-9]+$" | sort -u -t- -k3,3nr); do
    command -v "$candidate" >/dev/null || continue
    version=$(major_version "$candidate")
    echo "lint: using $candidate (version ${version:-unknown}); CI checks with $name 14," \
      "whose findings may differ" >&2
    echo "$candidate"
    return 0
  done
  echo "lint: no $name found: scripts/install-deps.sh test installs version 14" >&2
  return 1
}
clang_format=$(pick_tool clang-format)
clang_tidy=$(pick_tool clang-tidy)
# run-clang-tidy of the same version as the clang-tidy it runs, or the unnumbered one.
run_clang_tidy=run-clang-tidy-$(major_version "$clang_tidy")
command -v "$run_clang_tidy" >/dev/null || run_clang_tidy=run-clang-tidy
command -v "$run_clang_tidy" >/dev/null || { echo "lint: no run-clang-tidy found" >&2; exit 1; }

mapfile -t cpp_files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
echo "clang-format: ${#cpp_files[@]} files ($clang_format)"
if ! "$clang_format" --dry-run --Werror "${cpp_files[@]}"; then
  echo "clang-format: run clang-format -i on the files above" >&2
  status=1
fi

# Seed inputs of the fuzz targets are data, not text.
text_files=(':!:fuzz/corpus/**')
if git grep -I -n -e $'\r$' -- "${text_files[@]}"; then
  echo "CR line ends found (lines above)" >&2
  status=1
fi
if git grep -I -n -E -e '[[:blank:]]+$' -- "${text_files[@]}"; then
  echo "trailing blanks found (lines above)" >&2
  status=1
fi

# Includes run downward only: each layer lists what it may include (its own headers too).
# Another layer's platform/ folder is its own business; core's is there to be shared.
declare -A may_include=(
  [core]="core"
  [device]="device core"
  [records]="records core"
  [production]="production device core records"
  [import]="import device core records"
  [ui]="ui production import records device core"
  [tools]="production import records device core"
)
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](core|device|records|production|import|ui)/'
upward=0
while IFS=: read -r file line text; do
  layer=${file#src/}
  layer=${layer%%/*}  # tools/ is one layer of its own
  included=$(sed -E 's/^[^"<]*[<"]([^">]*)[">].*/\1/' <<<"$text")
  target=${included%%/*}
  if [[ " ${may_include[$layer]-} " != *" $target "* ]]; then
    echo "$file:$line: includes \"$included\": $layer may include only ${may_include[$layer]-nothing of src/}"
    upward=1
  elif [[ $included == */platform/* && $target != "$layer" && $target != core ]]; then
    echo "$file:$line: includes \"$included\" from another layer's platform folder"
    upward=1
  fi
done < <(git grep -n -E "$include_pattern" -- 'src/*' 'tools/*')
if [ "$upward" -ne 0 ]; then
  echo "include direction: the includes above run upward or across; move the shared part down" >&2
  status=1
fi

# One platform rule in every layer: in src/ and tools/ an operating system's headers and
# tests of which system is being built for sit only in a platform/<os>/ folder, picked by
# tavrin_layer_sources; what is above it compiles unchanged for every system. A program
# built for one system only is that system's folder as a whole (the printer simulator
# plays the printer on Linux pseudo-terminals). tests/ and bench/ are outside the rule:
# each test program is built for one system, chosen by its folder in CMake
# (tests/<layer>/windows/ for Windows, the others for Linux), and a test source that both
# systems' programs compile may test _WIN32 where what it checks differs.
single_system_programs=(tools/printer-sim/)
os_header='^[[:space:]]*#[[:space:]]*include[[:space:]]*<((windows|win[a-z0-9_]*|setupapi|cfgmgr32|devguid|initguid|usbprint|usbiodef|shlobj|shellapi|shlwapi|knownfolders|objbase|combaseapi|io|direct|process|conio|tchar|sddl|aclapi|psapi|tlhelp32|userenv|dbt|unistd|fcntl|termios|pty|poll|dirent|pwd|grp|dlfcn|spawn|pthread|sched|semaphore|syslog|libgen|glob|fnmatch|netdb|ifaddrs|mntent|utime|libudev|execinfo|strings|langinfo)\.h|(sys|linux|asm|arpa|netinet|net|ddk)/)'
os_test='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif|elifdef|elifndef)\b.*\b(_WIN32|_WIN64|WIN32|__linux__|__linux|linux|__unix__|__unix|unix|__APPLE__|__MACH__|__MINGW32__|__MINGW64__|__CYGWIN__|Q_OS_[A-Z0-9_]+)\b'
outside_platform=(':(glob)src/**/*.cpp' ':(glob)src/**/*.h' ':(glob)tools/**/*.cpp' ':(glob)tools/**/*.h'
                  ':(exclude,glob)**/platform/linux/**' ':(exclude,glob)**/platform/windows/**')
for program in "${single_system_programs[@]}"; do outside_platform+=(":(exclude)$program"); done
if git grep -n -i -E -e "$os_header" --or -e "$os_test" -- "${outside_platform[@]}"; then
  echo "platform code outside platform/<os>/ (lines above): move it behind a small function there" >&2
  status=1
fi

build=build/dev
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset dev >/dev/null
fi
echo "clang-tidy: src/ and tools/ files of $build/compile_commands.json ($clang_tidy)"
if ! "$run_clang_tidy" -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$build" -quiet -j "$(nproc)" \
  "$PWD/(src|tools)/" >"$build/clang-tidy.log" 2>&1; then
  grep -E 'warning:|error:' -A3 "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
  echo "clang-tidy: findings above (full output in $build/clang-tidy.log)" >&2
  status=1
fi

exit "$status"
