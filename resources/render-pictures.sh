#!/usr/bin/env bash
# Renders the drawings in art/ into the PNGs the program compiles in (qrc/pictures) and the
# icons it installs (share/icons/hicolor). The PNGs are committed, so building needs none of
# this; run it again after changing a drawing. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
art=$here/art
out=$here/qrc/pictures
app=invalid.quenby.Quenby
mkdir -p "$out"

# Up to 24 px the hand-tuned small drawings read better than the large ones scaled down.
drawing() { # base size
  if [ "$2" -le 24 ]; then echo "$art/$1-small.svg"; else echo "$art/$1.svg"; fi
}
for size in 16 20 22 24 32 40 44 48 64 96 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$(drawing mailbox "$size")" -o "$out/101-$size.png"
  rsvg-convert -w "$size" -h "$size" "$(drawing mailbox-letter "$size")" -o "$out/102-$size.png"
done
rsvg-convert "$art/about.svg" -o "$out/about.png"
rsvg-convert -z 2 "$art/about.svg" -o "$out/about@2x.png"
rsvg-convert "$art/banner.svg" -o "$out/banner.png"
rsvg-convert -z 2 "$art/banner.svg" -o "$out/banner@2x.png"
for size in 16 32 64; do
  rsvg-convert -w "$size" -h "$size" "$art/emblem.svg" -o "$out/emblem-$size.png"
done

for size in 16 22 24 32 48 64 128 256; do
  dir=$here/share/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  cp "$out/101-$size.png" "$dir/$app.png"
done
mkdir -p "$here/share/icons/hicolor/scalable/apps"
cp "$art/mailbox.svg" "$here/share/icons/hicolor/scalable/apps/$app.svg"
