# Sourced, after lib/common.sh, by the scripts that build a Debian source package for
# MinGW-w64.
#
# add_deb_src: apt needs a deb-src entry to fetch source packages. It is the twin of the
# Debian archive entry apt already uses (same URIs, suites, components and key), added once.
# Returns 1 when there is no Debian archive entry to put it beside.
add_deb_src() {
  local out=/etc/apt/sources.list.d/tavrin-deb-src.sources
  [ -f "$out" ] && return 0
  [ -f /etc/apt/sources.list.d/tavrin-deb-src.list ] && return 0
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ] && grep -q '^Types:.*\bdeb\b' "$src"; then
    # Every stanza of Debian's own file, with only the type changed.
    sed -e 's/^Types:.*/Types: deb-src/' "$src" | $sudo tee "$out.tmp" >/dev/null
  elif [ -f /etc/apt/sources.list ] && grep -qE '^deb\s.*debian' /etc/apt/sources.list; then
    { grep -E '^deb\s.*debian' /etc/apt/sources.list | sed -e 's/^deb\s/deb-src /'; } |
      $sudo tee /etc/apt/sources.list.d/tavrin-deb-src.list >/dev/null
    return 0
  else
    return 1
  fi
  $sudo mv "$out.tmp" "$out"
}

# fetch_debian_source PACKAGE VERSION FOLDER: unpacks the source of PACKAGE=VERSION from
# Debian's archive into FOLDER; prints the reason and returns 1 when it cannot be had.
fetch_debian_source() {
  local package=$1 version=$2 folder=$3
  mkdir -p "$folder"
  if ! add_deb_src; then
    echo "no Debian archive entry in apt's sources to add a deb-src entry beside"
    return 1
  fi
  # The package lists may already know the source (a deb-src entry added earlier).
  if ! (cd "$folder" && apt-get source -qq "$package=$version" >&2 2>/dev/null); then
    apt_get update -qq >&2 || { echo "apt-get update failed"; return 1; }
    (cd "$folder" && apt-get source -qq "$package=$version" >&2) ||
      { echo "apt-get source $package=$version failed: the source cannot be had"; return 1; }
  fi
}
