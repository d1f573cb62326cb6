#!/usr/bin/env bash
# Navigation by real X input. First the main window under an X server of its own, driven by
# xdotool (wheel, keys, menu clicks, pointer moves) from tests/navigation/test_navigation_x11,
# which reads the picture, the read-out and the saved settings back from the window it drives.
# Then the client itself: with the pointer on a station's point, wheel notches forward and back
# leave the station's label where it was.
. "$(dirname "$0")/e2e_lib.sh"

start_display
QT_QPA_PLATFORM=xcb "$VZ_BIN/tests/navigation/test_navigation_x11" >"$E2E_DIR/navigation.log" 2>&1 || {
    cat "$E2E_DIR/navigation.log"
    fail "navigation by real X input"
}
grep -E '^(PASS|Totals)' "$E2E_DIR/navigation.log"
pass "navigation by real X input"

start_tileserver
# The station lies a 32nd of a pixel inside a pixel at zoom 10, so near that pixel's corner at
# zooms 10 to 13 that it stays in the pixel the pointer is on, and its label (drawn with its
# corner at the station's pixel) stays put when the zoom keeps the point under the pointer.
start_region_tool 34.05 -118.25 "VZ1ONE,34.100398163,-118.400988579"
start_client
wait_map_whole 0 40 1000 700
wait_labels 1 0 40 1000 700

# label_corner FILE X Y: the screen pixel of the label's top-left corner near the strip centre
# (X, Y) that labels found: the left end of the first row around it with 80 black pixels in a
# row, the label's top border.
label_corner() {
    local ox=$(($2 - 70)) oy=$(($3 - 15))
    convert "$1" -crop "120x30+$ox+$oy" +repage -depth 8 txt:- |
        awk -F'[,: ]+' -v ox="$ox" -v oy="$oy" '/#000000/ { black[$2 "," $1] = 1 }
            END { for (y = 0; y < 30; y++) { run = 0
                    for (x = 0; x < 120; x++) {
                        if ((y "," x) in black) { if (++run == 80) { print x - 79 + ox, y + oy; exit } }
                        else run = 0 } } }'
}
read -r lx ly <<<"${LABEL_SPOTS[0]}"
read -r cx cy < <(label_corner "$LABEL_SHOT" "$lx" "$ly")
[ -n "$cy" ] || fail "no label border near ($lx,$ly)"
# There the pointer is outside the label's hover box, so no popup covers the map.
hover "$cx" "$cy"
map_changed() { ! convert "$(screenshot zoomed)" "$E2E_DIR/before.png" -crop 1000x700+0+40 +repage \
    -metric AE -compare -format '%[distortion]' info: 2>/dev/null | grep -qx 0; }
MAP_SHOT=$LABEL_SHOT
for click in 4 4 5 5; do
    cp "$MAP_SHOT" "$E2E_DIR/before.png"
    xdotool click "$click"
    wait_until "the map to change after wheel button $click" map_changed
    wait_map_whole 0 40 1000 700
    wait_labels 1 0 40 1000 700
    read -r x y <<<"${LABEL_SPOTS[0]}"
    read -r kx ky < <(label_corner "$LABEL_SHOT" "$x" "$y")
    [ "$kx $ky" = "$cx $cy" ] ||
        fail "after wheel button $click the label's corner is at ($kx,$ky), it was at ($cx,$cy) under the pointer"
    MAP_SHOT=$LABEL_SHOT
done
pass "two wheel notches forward and two back kept the station under the pointer"
