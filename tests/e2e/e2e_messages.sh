#!/usr/bin/env bash
# The messages window in a real X window: a message typed with a lower-case addressee goes to
# the host through the library, upper-cased, and shows up in the sent table.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario demo --seed 7
start_client "msgWinX=1000" "msgWinY=0"

menu alt+m
wait_for 100 xdotool search --name "^APRS Messages$" || fail "no messages window"
MSG_WIN=$(xdotool search --name "^APRS Messages$" | head -n1)
pass "the messages window opened"
sleep 1.5
before=$(screenshot messages-before "$MSG_WIN")

# "To" box, then "Text" line, as laid out for the window's 841 x 611 size.
xdotool mousemove --window "$MSG_WIN" 90 597 click 1
xdotool type --delay 20 "vz1ab-9"
xdotool mousemove --window "$MSG_WIN" 400 597 click 1
xdotool type --delay 20 "hello from the map"
xdotool key Return

wait_for 50 grep -q "MSG to=VZ1AB-9 text=hello from the map" "$E2E_DIR/requests.log" ||
    fail "the host got no message: $(cat "$E2E_DIR/requests.log")"
pass "the host got the message for VZ1AB-9"

# Within about a second the sent table's first row fills: To, Seq and State.
sleep 2
after=$(screenshot messages-after "$MSG_WIN")
ink() { convert "$1" -crop 400x18+2+330 +repage -format '%[fx:100*(1-mean)]' info:; }
row_before=$(ink "$before") row_after=$(ink "$after")
awk "BEGIN{exit !($row_after > $row_before + 0.5)}" || fail "the sent table shows no new row ($row_before% -> $row_after% ink)"
pass "the sent table shows the message (first row ink $row_before% -> $row_after%)"
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$after" "$VZ_E2E_SHOTS/messages.png"
