#!/usr/bin/env bash
# Wraps square PNGs of at most 256 pixels, one per size, in one icon file (the icon format holds
# PNG data as it is): the Windows build's icon resource 128 holds the sizes res/draw-images.sh
# draws of the Linux build's picture, so the system takes the image it shows at instead of
# scaling one down. Writes ICO whole or not at all.
#   make-ico.sh ICO PNG...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: make-ico.sh ICO PNG..." >&2; exit 2; }
ico=$1
shift
bytes() { local b; for b in "$@"; do printf "\\$(printf %03o "$b")"; done; }
le16() { bytes $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
be32() { od -An -tu1 -j"$2" -N4 "$1" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }
sizes=() widths=()
for png in "$@"; do
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        { echo "make-ico.sh: $png is no PNG" >&2; exit 1; }
    width=$(be32 "$png" 16) height=$(be32 "$png" 20)
    [ "$width" = "$height" ] && [ "$width" -ge 1 ] && [ "$width" -le 256 ] ||
        { echo "make-ico.sh: $png is ${width}x$height, not square of at most 256 pixels" >&2; exit 1; }
    sizes+=("$(stat -c %s "$png")") widths+=("$width")
done
trap 'rm -f "$ico.part"' EXIT
{
    bytes 0 0 1 0
    le16 $#
    offset=$((6 + 16 * $#))
    for i in "${!sizes[@]}"; do
        # A width or height of 256 is written as 0.
        bytes $((widths[i] & 255)) $((widths[i] & 255)) 0 0 1 0 32 0
        le32 "${sizes[i]}"
        le32 "$offset"
        offset=$((offset + sizes[i]))
    done
    cat "$@"
} >"$ico.part"
mv "$ico.part" "$ico"
trap - EXIT
