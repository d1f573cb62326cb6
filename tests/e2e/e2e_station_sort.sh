#!/usr/bin/env bash
# The station list's sort in a real X window: a click on the "Lat" header picks the sort, the
# window reopened keeps it (a second click flips it), and the settings file keeps it.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario none
start_client "stnWinX=1050" "stnWinY=0"

open_list() {
    menu alt+s
    wait_for 100 xdotool search --onlyvisible --name "^APRS Stations$" || fail "no station list"
    LIST=$(xdotool search --onlyvisible --name "^APRS Stations$" | head -n1)
    sleep 1
}
close_list() {
    xdotool windowfocus --sync "$LIST" 2>/dev/null || xdotool windowfocus "$LIST"
    xdotool key Escape
    wait_for 100 bash -c '! xdotool search --onlyvisible --name "^APRS Stations$"' || fail "the list stayed open"
}
# The "Lat" header: the table's header row, second column (80 pixels a column).
click_lat() { xdotool mousemove --window "$LIST" 124 16 click 1; sleep 0.5; }

open_list
click_lat   # a new column: ascending
close_list
open_list
click_lat   # the same column again: flips to descending
close_list
pass "sorted by Lat, closed, reopened and flipped"

# Basic Setup's OK saves the settings at once.
menu alt+b
wait_for 100 xdotool search --name "^VUVERER Basic Setup$" || fail "no Basic Setup dialog"
DLG=$(xdotool search --name "^VUVERER Basic Setup$" | head -n1)
sleep 1
xdotool mousemove --window "$DLG" 220 350 click 1
ini="$E2E_DIR/client/VoZEDIDAZ.ini"
wait_for 100 grep -qx "stnSortColumn=1" "$ini" || fail "no sort column in the settings: $(grep stnSort "$ini")"
grep -qx "stnSortAscending=0" "$ini" ||
    fail "the reopened window did not keep the sort (a second click should flip it): $(grep stnSort "$ini")"
pass "the settings keep the sort: Lat, descending after the second click"
