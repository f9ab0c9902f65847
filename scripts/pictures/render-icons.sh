#!/bin/sh
# Renders the application icon's PNG sizes, their raw RGBA copies and the Windows .ico from
# the SVG artwork.
# Needs ImageMagick (Debian package imagemagick); the results are kept in the repository.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
res="$here/src/ui/resources"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
for size in 16 24 32 48 256; do
  "$convert" -background none -density 300 "$res/tavrin.svg" -resize "${size}x${size}" \
    "PNG32:$res/icons/tavrin-$size.png"
done
# The window's own icon images, as raw RGBA: loading them needs no image decoder, which
# keeps them off the window's start-up time.
for size in 16 24 32 48; do
  "$convert" "$res/icons/tavrin-$size.png" "RGBA:$res/icons/tavrin-$size.rgba"
done
# Windows icon 128: 16, 24, 32 and 48 px each in 16 colours, 256 colours and 32-bit colour,
# and 256 px in 32-bit colour. The palette images keep their transparency as the icon's mask.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=""
for size in 16 24 32 48; do
  for colours in 16 256; do
    "$convert" "$res/icons/tavrin-$size.png" -channel A -threshold 50% +channel \
      -colors "$colours" "$tmp/tavrin-$size-$colours.ico"
    frames="$frames $tmp/tavrin-$size-$colours.ico"
  done
  "$convert" "$res/icons/tavrin-$size.png" "$tmp/tavrin-$size-32.ico"
  frames="$frames $tmp/tavrin-$size-32.ico"
done
"$convert" "$res/icons/tavrin-256.png" "$tmp/tavrin-256-32.ico"
# One ImageMagick call with all frames would turn every frame into 32-bit colour: the
# single-frame icons are joined here instead.
# shellcheck disable=SC2086 # the frame list is split on purpose
python3 - "$res/tavrin.ico" $frames "$tmp/tavrin-256-32.ico" <<'EOF'
import struct, sys
entries, images = [], []
for name in sys.argv[2:]:
    data = open(name, "rb").read()
    assert struct.unpack_from("<HHH", data) == (0, 1, 1), name
    size, offset = struct.unpack_from("<II", data, 14)
    entries.append(data[6:18])
    images.append(data[offset:offset + size])
offset = 6 + 16 * len(entries)
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<HHH", 0, 1, len(entries)))
    for entry, image in zip(entries, images):
        out.write(entry + struct.pack("<I", offset))
        offset += len(image)
    for image in images:
        out.write(image)
EOF
