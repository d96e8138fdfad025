#!/bin/sh
# Draws the product logo (231 x 212, RGBA) into source/resources/OrvexLogo.png:
# a copper ring around seven partial bars whose heights fall as 1/n, the seven
# partials of a note, over a thin baseline. Run from anywhere; needs ImageMagick.
set -eu

out="$(cd "$(dirname "$0")/.." && pwd)/source/resources/OrvexLogo.png"

w=231
h=212
cx=115.5
cy=106

# Seven bars, 10 px wide on a 17 px pitch, centred on the ring; bar n is 1/n tall.
bars=""
baseline=146
tallest=88
n=1
while [ "$n" -le 7 ]; do
    x0=$(awk -v n="$n" 'BEGIN { printf "%.1f", 60.5 + (n - 1) * 17 }')
    x1=$(awk -v x="$x0" 'BEGIN { printf "%.1f", x + 10 }')
    top=$(awk -v n="$n" -v b="$baseline" -v t="$tallest" 'BEGIN { printf "%.1f", b - t / n }')
    bars="$bars roundrectangle $x0,$top $x1,$baseline 3,3"
    n=$((n + 1))
done

convert -size "${w}x${h}" xc:none \
    -fill none -stroke '#c4a574' -strokewidth 9 \
    -draw "circle $cx,$cy $cx,14" \
    -stroke '#7a6444' -strokewidth 2 \
    -draw "circle $cx,$cy $cx,28" \
    -stroke none -fill '#e0c090' \
    -draw "$bars" \
    -fill '#c4a574' \
    -draw "rectangle 54,150 177,153" \
    -strip -define png:color-type=6 -define png:bit-depth=8 \
    "PNG32:$out"

echo "wrote $out"
