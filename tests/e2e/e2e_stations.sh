#!/usr/bin/env bash
# Station views in a real X window: hovering a label opens its details, overlapping labels open
# the chooser, and a double-click on a callsign in the station list centres the map on it.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
# One weather station north-west of the centre, two stations on one spot south-east of it.
start_region_tool 34.05 -118.25 \
    "VZ1ONE,34.10,-118.40,_220/004g005t077r001p002P003h50b09900" \
    "VZ2TWO,33.97,-118.10" "VZ3TRI,33.97,-118.10"
start_client "stnWinX=1050" "stnWinY=0"
wait_map_whole 0 40 1000 700
wait_labels 2 0 40 1000 700
read -r one_x one_y <<<"${LABEL_SPOTS[0]}"   # the western one
read -r two_x two_y <<<"${LABEL_SPOTS[1]}"
pass "two label spots on the map: ($one_x,$one_y) and ($two_x,$two_y)"

base=$(windows_of "$CLIENT_PID")
# Over the callsign part of the single label: its details.
hover $((one_x - 5)) $((one_y + 6))
wait_until "the details popup over VZ1ONE" client_windows_above "$base"
popup=$(xdotool search --onlyvisible --pid "$CLIENT_PID" | tail -n1)
geom=$(xdotool getwindowgeometry "$popup" | awk '/Geometry/{print $2}')
[ "$geom" = 500x280 ] || fail "details popup is $geom, want 500x280 (13 lines with weather)"
pass "hovering the weather station opened its details, 500 x 280"
details=$(screenshot station-details "$popup")

# Over empty map: it closes.
hover 500 150
wait_until "the details popup to close" client_windows_at "$base"
pass "moving off the labels closed it"

# Over the pile of two: the chooser, 100 x 60, then a click on its second row opens details
# beside it.
hover $((two_x - 5)) $((two_y + 6))
wait_until "the chooser popup over VZ2TWO and VZ3TRI" client_windows_above "$base"
chooser=$(xdotool search --onlyvisible --pid "$CLIENT_PID" | tail -n1)
geom=$(xdotool getwindowgeometry "$chooser" | awk '/Geometry/{print $2}')
[ "$geom" = 100x60 ] || fail "chooser is $geom, want 100x60"
pass "overlapping labels opened the chooser, 100 x 60"
chooser_shot=$(screenshot station-chooser "$chooser")
read -r cx cy < <(xdotool getwindowgeometry "$chooser" | awk -F'[ ,]+' '/Position/{print $3, $4}')
xdotool mousemove $((cx + 30)) $((cy + 30)) click 1
wait_until "the details popup after the chooser click" client_windows_above $((base + 1))
det=$(xdotool search --onlyvisible --pid "$CLIENT_PID" | tail -n1)
read -r dx dy < <(xdotool getwindowgeometry "$det" | awk -F'[ ,]+' '/Position/{print $3, $4}')
[ "$dx" = $((cx + 100)) ] && [ "$dy" = "$cy" ] || fail "details at ($dx,$dy), want ($((cx + 100)),$cy)"
pass "clicking a callsign in the chooser opened its details 100 pixels to the right"
hover 500 150
wait_until "the popups to close" client_windows_at "$base"

# The station list: VZ3TRI, VZ2TWO, VZ1ONE in descending order; double-click VZ1ONE's callsign.
menu alt+s
wait_until "the station list window" window_named "^APRS Stations$"
list=$WINDOW
wait_painted station-list "$list" rows_drawn 3
list_shot=$SHOT
xdotool mousemove --window "$list" 40 $((4 + 24 + 2 * 20 + 10)) click --repeat 2 --delay 80 1
wait_until "a label near the view's centre after the double-click on VZ1ONE" label_centred stations-centred
pass "double-clicking VZ1ONE in the list centred the map on it"

shots="${VZ_E2E_SHOTS:-}"
if [ -n "$shots" ]; then
    cp "$details" "$shots/station-details.png"
    cp "$chooser_shot" "$shots/station-chooser.png"
fi
