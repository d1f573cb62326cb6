#!/usr/bin/env bash
# The Basic Setup dialog in a real X window: its fields are in place, OK sends the filter to
# the host's server and saves the settings at once; the Actions menu adds the view's area.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario none
start_client

menu alt+b
wait_until "the Basic Setup dialog" window_named "^VUVERER Basic Setup$"
DLG=$WINDOW
wait_painted setup "$DLG" drawn
shot=$SHOT
[ "$(identify -format '%wx%h' "$shot")" = 715x394 ] || fail "dialog is $(identify -format '%wx%h' "$shot")"
pass "the dialog opened at 715 x 394"

# Track expiry field, then the IS filter field, then OK.
xdotool mousemove --window "$DLG" 150 38 click --repeat 3 1
xdotool type "60"
xdotool mousemove --window "$DLG" 200 110 click 1
xdotool type --delay 20 "m/50"
xdotool mousemove --window "$DLG" 220 350 click 1

wait_until "the host to log the filter m/50" grep -qx "SERVER filter m/50" "$E2E_DIR/requests.log"
pass "OK sent the filter"
# Saved right after the filter is sent, with the client still running.
wait_until "the settings file to hold ISFilter=m/50" grep -qx "ISFilter=m/50" "$E2E_DIR/client/VoZEDIDAZ.ini"
pass "OK saved the settings file at once"

# Actions > Add current Map view to IS Filter.
menu alt+a Down Return
wait_until "the host to log the filter with the view's area (m/50 a/...)" grep -Eq \
    '^SERVER filter m/50 a/-?[0-9]+\.[0-9]{3}/-?[0-9]+\.[0-9]{3}/-?[0-9]+\.[0-9]{3}/-?[0-9]+\.[0-9]{3}$' "$E2E_DIR/requests.log"
pass "the menu sent the filter with the view's area: $(grep ' a/' "$E2E_DIR/requests.log" | tail -1)"
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$shot" "$VZ_E2E_SHOTS/setup.png"
