#!/usr/bin/env bash
# Wraps a square PNG of at most 256 pixels in an icon file of one image (the icon format holds
# PNG data as it is): the Windows build's icon resource 128 is the same picture as the Linux one.
#   make-ico.sh PNG ICO
set -euo pipefail
png=$1 ico=$2
size=$(stat -c %s "$png")
width=$(od -An -tu1 -j19 -N1 "$png" | tr -d ' ')   # low byte of the PNG's width
bytes() { local b; for b in "$@"; do printf "\\$(printf %03o "$b")"; done; }
le32() { bytes $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
{
    bytes 0 0 1 0 1 0                                        # an icon file of one image
    bytes "$width" "$width" 0 0 1 0 32 0                     # its size, planes and bits
    le32 "$size"
    le32 22
    cat "$png"
} >"$ico.part"
mv "$ico.part" "$ico"
