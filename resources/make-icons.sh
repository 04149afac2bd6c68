#!/bin/sh
# Regenerate the Kestrune icon images from their SVG drawings.
#
#   kestrune.svg     -> kestrune.png     (48 x 48)
#   kestrune-32.svg  -> kestrune-32.png  (32 x 32)
#   kestrune-24.svg  -> kestrune-24.png  (24 x 24)
#   kestrune-16.svg  -> kestrune-16.png  (16 x 16)
#   all four         -> kestrune.ico     (48 px with a 256-colour palette,
#                                         32, 24 and 16 px in full colour)
#
# Needs only ImageMagick 6 (Debian package "imagemagick"); it uses the
# renderer built into ImageMagick, so no external SVG rasteriser is needed.
# Each drawing is laid out on a grid of its own size (one SVG unit is one
# output pixel). It is rasterised at 8x without antialiasing and then averaged
# down 8:1, which gives 64 levels of edge coverage and keeps grid-aligned edges
# sharp. The built-in renderer treats a pixel's corner as its sample point,
# so the drawing is shifted by half a supersample (1/16 unit) before
# rasterising; otherwise every right and bottom edge bleeds by 1/8 pixel.
# Two quirks of that renderer to keep in mind when editing the drawings:
# give every shape an explicit stroke (or stroke="none"), since it otherwise
# outlines fills in black, and write single pixels as paths, since it draws
# a 1 x 1 <rect> as a single supersample.
#
# Usage: sh make-icons.sh      (from any directory)
set -eu

cd "$(dirname "$0")"

SUPER=8

render() {  # render SVG SIZE OUT.png
    grep -q "viewBox=\"0 0 $2 $2\"" "$1" ||
        { echo "$1: expected viewBox=\"0 0 $2 $2\"" >&2; exit 1; }
    sed "s/viewBox=\"0 0 $2 $2\"/viewBox=\"0.0625 0.0625 $2 $2\"/" "$1" |
    convert -background none +antialias -density $((96 * SUPER)) svg:- \
        -filter box -resize "$2x$2" \
        -strip -define png:exclude-chunks=date,time -depth 8 "PNG32:$3"
}

render kestrune.svg    48 kestrune.png
render kestrune-32.svg 32 kestrune-32.png
render kestrune-24.svg 24 kestrune-24.png
render kestrune-16.svg 16 kestrune-16.png

# Windows icon. The 48 px entry is quantised to an 8-bit palette (256-colour
# entry, no dithering); a palette entry has only on/off transparency, so
# its alpha is cut at 50% first. The smaller entries keep full 32-bit alpha.
convert \( kestrune.png -channel A -threshold 50% +channel +dither -colors 256 \) \
    kestrune-32.png kestrune-24.png kestrune-16.png kestrune.ico
