#!/bin/sh
# Re-makes the bundle icons in desktop-icons/ (ImageMagick): a rounded teal
# square with a white "V" above three log lines. Run from anywhere.
set -eu
out="$(cd "$(dirname "$0")/../../desktop-icons" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert -size 512x512 xc:none \
  -fill '#0f766e' -draw 'roundrectangle 16,16 495,495 96,96' \
  -fill white -draw 'polygon 136,96 200,96 256,210 312,96 376,96 256,300' \
  -draw 'roundrectangle 112,326 400,362 18,18' \
  -draw 'roundrectangle 112,384 352,420 18,18' \
  -draw 'roundrectangle 112,442 304,478 18,18' \
  -strip "PNG32:$tmp/master.png"

for size in 32 128 256 512; do
  convert "$tmp/master.png" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$tmp/$size.png"
done
cp "$tmp/32.png" "$out/32x32.png"
cp "$tmp/128.png" "$out/128x128.png"
cp "$tmp/256.png" "$out/128x128@2x.png"
cp "$tmp/512.png" "$out/icon.png"
convert "$tmp/master.png" -define icon:auto-resize=256,48,32,16 "$out/icon.ico"
