#!/usr/bin/env bash
# The station list's sort in a real X window: a click on the "Lat" header picks the sort, the
# window reopened keeps it (a second click flips it), and the settings file keeps it.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario none
start_client "stnWinX=1050" "stnWinY=0"

no_list() { ! window_named "^APRS Stations$"; }
open_list() {
    menu alt+s
    wait_until "the station list" window_named "^APRS Stations$"
    LIST=$WINDOW
    wait_painted station-list "$LIST" drawn
}
close_list() {
    wait_until "the station list to take the keyboard" focus_window "$LIST"
    xdotool key Escape
    wait_until "the station list to close" no_list
}
# The "Lat" header: the table's header row, second column (80 pixels a column).
click_lat() { xdotool mousemove --window "$LIST" 124 16 click 1; }

open_list
click_lat # a new column: ascending
close_list
open_list
click_lat # the same column again: flips to descending
close_list
pass "sorted by Lat, closed, reopened and flipped"

# Basic Setup's OK saves the settings at once.
menu alt+b
wait_until "the Basic Setup dialog" window_named "^VUVERER Basic Setup$"
DLG=$WINDOW
wait_painted setup "$DLG" drawn
xdotool mousemove --window "$DLG" 220 350 click 1
ini="$E2E_DIR/client/VoZEDIDAZ.ini"
wait_until "the sort column in the settings file" grep -qx "stnSortColumn=1" "$ini"
grep -qx "stnSortAscending=0" "$ini" ||
    fail "the reopened window did not keep the sort (a second click should flip it): $(grep stnSort "$ini")"
pass "the settings keep the sort: Lat, descending after the second click"
