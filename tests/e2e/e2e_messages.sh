#!/usr/bin/env bash
# The messages window in a real X window: a message typed with a lower-case addressee goes to
# the host through the library, upper-cased, and shows up in the sent table.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario demo --seed 7
start_client "msgWinX=1000" "msgWinY=0"

menu alt+m
wait_until "the messages window" window_named "^APRS Messages$"
MSG_WIN=$WINDOW
pass "the messages window opened"
wait_painted messages-before "$MSG_WIN" drawn
before=$SHOT

# "To" box, then "Text" line, as laid out for the window's 841 x 611 size.
xdotool mousemove --window "$MSG_WIN" 90 597 click 1
xdotool type --delay 20 "vz1ab-9"
xdotool mousemove --window "$MSG_WIN" 400 597 click 1
xdotool type --delay 20 "hello from the map"
xdotool key Return

wait_until "the host to log the message for VZ1AB-9" grep -q "MSG to=VZ1AB-9 text=hello from the map" "$E2E_DIR/requests.log"
pass "the host got the message for VZ1AB-9"

# Within about a second the sent table's first row fills: To, Seq and State.
ink() { convert "$1" -crop 400x18+2+330 +repage -format '%[fx:100*(1-mean)]' info:; }
row_before=$(ink "$before")
row_filled() {
    after=$(screenshot messages-after "$MSG_WIN")
    row_after=$(ink "$after")
    awk "BEGIN{exit !($row_after > $row_before + 0.5)}"
}
wait_until "the sent table's first row to show the message (ink above $row_before%)" row_filled
pass "the sent table shows the message (first row ink $row_before% -> $row_after%)"
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$after" "$VZ_E2E_SHOTS/messages.png"
