#!/bin/sh
# Redraws the waiting page's pictures and the application icon with ImageMagick 6 (`convert`).
# The PNGs are committed beside this script and compiled into the binary as they are, so the build
# never needs ImageMagick; run this only after changing a picture, then commit the new PNGs.
#
# Output is byte-for-byte repeatable (same ImageMagick, same font): time stamps and other
# chunks that change from run to run are left out, so a redraw without changes shows no diff.
#
# Usage: res/draw-images.sh            (writes next to this script)
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
FONT=${QM_DRAW_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}
if ! command -v convert >/dev/null 2>&1; then
    echo "draw-images.sh: ImageMagick's convert is needed (apt-get install imagemagick)" >&2
    exit 1
fi
if [ ! -f "$FONT" ]; then
    echo "draw-images.sh: font $FONT not found (apt-get install fonts-dejavu-core, or set QM_DRAW_FONT)" >&2
    exit 1
fi

# No date/time chunks, no embedded profile or comments: only what a browser needs to draw.
STRIP="-strip -define png:exclude-chunks=date,time,tIME,zTXt,tEXt,iTXt"

# 130: the page background, 470 x 560 (the content box with its 1-pixel padding).
# A dark vertical gradient, the game's name on Steam in yellow across the top strip (the strip
# by which the window is dragged), and a dark exclamation mark in a circle behind the waiting text.
convert -size 470x560 gradient:'#3A3A3A'-'#141414' \
    -fill '#1E1E1E' -draw "rectangle 0,0 469,35" \
    -fill '#2F2F2F' -draw "line 0,36 469,36" \
    -font "$FONT" -pointsize 15 -fill '#F2C230' -annotate +12+24 'Quill Mire on Steam' \
    -fill none -stroke '#4A4A4A' -strokewidth 10 -draw "circle 235,190 235,110" \
    -stroke none -fill '#4A4A4A' \
    -draw "roundrectangle 226,140 244,208 6,6" \
    -draw "circle 235,232 235,243" \
    $STRIP PNG24:"$HERE/image130.png"

# 133: the button sprite, 36 x 36 in four 18 x 18 cells.
#   row 0: close (a cross)   row 1: hide (a bar)
#   column 0: normal (light sign, transparent)   column 1: hover (sign on a dark rounded square)
convert -size 36x36 xc:none \
    -fill '#454545' -stroke none \
    -draw "roundrectangle 18,0 35,17 3,3" \
    -draw "roundrectangle 18,18 35,35 3,3" \
    -stroke '#D8D8D8' -strokewidth 2 -fill none \
    -draw "line 5,5 12,12" -draw "line 12,5 5,12" \
    -draw "line 23,5 30,12" -draw "line 30,5 23,12" \
    -stroke none -fill '#D8D8D8' \
    -draw "rectangle 4,25 13,27" \
    -draw "rectangle 22,25 31,27" \
    $STRIP PNG32:"$HERE/image133.png"

# 128: the application icon: the same exclamation mark in a circle, in yellow on dark. One
# drawing on a 64-unit grid, drawn at 64 pixels for the Linux build's window and at 16, 32 and 48
# for the Windows icon resource (the caption, the taskbar and the folder views take the size they
# show at, instead of a blurred downscale of the large one).
icon() {
    size=$1 out=$2
    s=$(awk "BEGIN { print $size / 64 }")
    convert -size "${size}x$size" xc:none \
        -draw "scale $s,$s fill '#202020' stroke none roundrectangle 0,0 63,63 12,12" \
        -draw "scale $s,$s fill none stroke '#F2C230' stroke-width 5 circle 32,32 32,10" \
        -draw "scale $s,$s stroke none fill '#F2C230' roundrectangle 29,17 35,37 2,2" \
        -draw "scale $s,$s stroke none fill '#F2C230' circle 32,44 32,47" \
        $STRIP PNG32:"$out"
}
icon 64 "$HERE/icon128.png"
for size in 16 32 48; do icon "$size" "$HERE/icon128-$size.png"; done

echo "drew $HERE/image130.png $HERE/image133.png $HERE/icon128.png $HERE/icon128-16.png $HERE/icon128-32.png $HERE/icon128-48.png"
