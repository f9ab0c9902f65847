# Sourced by every script: its messages and skips (each begins with the script's name), root
# for apt-get, the cache outside the checkout, the Debian packages installed once per run,
# and the job count.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# A script in a folder under scripts/ is named with it (windows/build): two folders may hold
# the same file name. Read from $0's text, as the script has changed folder by now.
if [ -z "${script_name:-}" ]; then
  script_name=$(basename "$0" .sh)
  case "$(basename "$(dirname "$0")")" in
    scripts | . | / | lib) ;;
    *) script_name="$(basename "$(dirname "$0")")/$script_name" ;;
  esac
fi

say() { echo "$script_name: $*" >&2; }
fail() {
  echo "$script_name: $*" >&2
  exit 1
}
# Exit 77: the script's work did not run, for the reason given; the caller reports it and
# goes on.
skip() {
  echo "$script_name: skipped: $*" >&2
  exit 77
}

# What runs apt-get: nothing as root, sudo otherwise.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Root without asking for a password (for a check that must not wait on a prompt): true
# when it can be had, with sudo then set to ask for none.
have_root_without_prompt() {
  [ "$(id -u)" -eq 0 ] && return 0
  sudo -n true 2>/dev/null || return 1
  sudo="sudo -n"
}
# sudo drops the environment, so the front end goes on apt-get's own command line.
apt_get() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"
}

# Builds made once and kept between runs: one folder each, named by a key over everything
# that changes what is built, whole once its stamp is written (last).
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/tavrin
cache_key() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }
cache_stamp() { echo "$1/.tavrin-complete"; }

# need_packages SET: scripts/install-deps.sh SET, once per run. A script started by one
# that installed the same set, or the test set that holds every other, does not look again.
need_packages() {
  case " ${TAVRIN_DEPS_DONE:-} " in
    *" $1 "* | *" test "*) return 0 ;;
  esac
  bash "$repo/scripts/install-deps.sh" "$1"
  TAVRIN_DEPS_DONE="${TAVRIN_DEPS_DONE:+$TAVRIN_DEPS_DONE }$1"
  export TAVRIN_DEPS_DONE
}

# The job count of a build: TAVRIN_JOBS, or every core.
jobs=${TAVRIN_JOBS:-$(nproc)}
