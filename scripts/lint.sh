#!/usr/bin/env bash
# Style and static checks: clang-format on every C++ file, no CR line ends or trailing
# blanks in any text file, includes in src/ and tools/ running downward only, operating
# system code in src/ and tools/ only in platform/<os>/ folders, and clang-tidy on src/
# and tools/ against the dev build's compile commands. Exits non-zero after listing every
# finding of every kind.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

mapfile -t cpp_files < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
echo "clang-format: ${#cpp_files[@]} files"
if ! clang-format-14 --dry-run --Werror "${cpp_files[@]}"; then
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
echo "clang-tidy: src/ and tools/ files of $build/compile_commands.json"
if ! run-clang-tidy-14 -p "$build" -quiet -j "$(nproc)" "$PWD/(src|tools)/" >"$build/clang-tidy.log" 2>&1; then
  grep -E 'warning:|error:' -A3 "$build/clang-tidy.log" >&2 || cat "$build/clang-tidy.log" >&2
  echo "clang-tidy: findings above (full output in $build/clang-tidy.log)" >&2
  status=1
fi

exit "$status"
