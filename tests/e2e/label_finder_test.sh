#!/usr/bin/env bash
# The end-to-end tests' label finder on a drawn fixture: two station labels as the client draws
# them (90 x 18, grey, black frame, symbol box, callsign) among "Missing Tile" cells of the same
# grey, one whole and two cut by the searched area's edges. It must find the labels alone.
set -euo pipefail
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vz-labels.XXXXXX")
trap '[ -n "${VZ_E2E_KEEP:-}" ] || rm -rf "$E2E_DIR"' EXIT
# Only the image helpers of the library: its set-up steps need a build and map data.
eval "$(sed -n '/^labels() {/,/^}/p' "$(dirname "$0")/e2e_lib.sh")"

# The drawing, in ImageMagick's vector graphics primitives.
label() { # X Y CALL: the frame, the symbol box's divider, the callsign
    printf "fill '#c0c0c0' stroke black rectangle %d,%d %d,%d line %d,%d %d,%d\n" \
        "$1" "$2" $(($1 + 89)) $(($2 + 17)) $(($1 + 17)) "$2" $(($1 + 17)) $(($2 + 17))
    printf "stroke none fill black text %d,%d '%s'\n" $(($1 + 21)) $(($2 + 13)) "$3"
}
cell() { # X Y: a placeholder cell, 256 pixels square, unframed
    printf "fill '#c0c0c0' stroke none rectangle %d,%d %d,%d\n" "$1" "$2" $(($1 + 255)) $(($2 + 255))
    printf "fill black text %d,%d 'Missing Tile'\n" $(($1 + 100)) $(($2 + 128))
}
{
    echo "stroke-antialias 0 font-size 11"
    cell 600 100
    cell -180 -251 # a sliver of one at the area's top edge
    cell 930 640   # and one in the bottom right
    label 200 300 VZ1ONE
    label 450 500 VZ2TWO
} >"$E2E_DIR/fixture.mvg"
convert -size 1000x700 xc:'#f2efe9' -font DejaVu-Sans -draw "$(cat "$E2E_DIR/fixture.mvg")" -alpha off \
    "PNG24:$E2E_DIR/fixture.png"

found=$(labels "$E2E_DIR/fixture.png" 0 0 1000 700 | tr '\n' ';')
want="253 302;503 502;"
if [ "$found" != "$want" ]; then
    echo "FAIL: label spots '$found', want '$want' (the strips above the two callsigns)" >&2
    exit 1
fi
echo "PASS: the label finder found the two labels and none of the placeholder cells"
