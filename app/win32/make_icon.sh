#!/bin/sh
# Regenerates kyvaprog.ico (the window and file icon of the Windows build)
# from the desktop icon: 16, 32 and 48 pixels, each with 16 colours, 256
# colours and true colour with alpha, and 256 pixels (true colour, stored
# as PNG) for Explorer's large views and high DPI; and the Linux window's
# 48-pixel picture, so that the window needs no SVG renderer. Needs
# librsvg2-bin, imagemagick and icoutils; the build uses the committed
# results.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/../gui/kyvaprog.svg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48; do
    rsvg-convert -w $size -h $size "$svg" -o "$work/$size-32.png"
    # Paletted pictures keep one fully transparent colour for the mask.
    convert "$work/$size-32.png" -channel A -threshold 50% +channel \
        -colors 15 "png8:$work/$size-08.png"
    convert "$work/$size-32.png" -channel A -threshold 50% +channel \
        -colors 255 "png8:$work/$size-08b.png"
done
rsvg-convert -w 256 -h 256 "$svg" -o "$work/256.png"
cp "$work/48-32.png" "$here/../gui/kyvaprog-48.png"
icotool -c -o "$here/kyvaprog.ico" \
    "$work"/16-08.png "$work"/32-08.png "$work"/48-08.png \
    "$work"/16-08b.png "$work"/32-08b.png "$work"/48-08b.png \
    "$work"/16-32.png "$work"/32-32.png "$work"/48-32.png \
    -r "$work/256.png"
