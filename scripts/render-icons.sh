#!/bin/sh
# Renders the application icon's PNG sizes, their raw RGBA copies and the Windows .ico from
# the SVG artwork.
# Needs ImageMagick (Debian package imagemagick); the results are kept in the repository.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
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
"$convert" "$res/icons/tavrin-16.png" "$res/icons/tavrin-24.png" "$res/icons/tavrin-32.png" \
  "$res/icons/tavrin-48.png" "$res/icons/tavrin-256.png" "$res/tavrin.ico"
