#!/usr/bin/env bash
# The messages window in a real X window: a message typed with a lower-case addressee goes to
# the host through the library, upper-cased, and shows up in the sent table; a sender offered
# into the empty "To" box leaves the typed addressee alone; what APRS cannot carry is refused
# with a box and stays in the line to be corrected.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario demo --seed 7
export VZ_ERRORBOX_LOG="$E2E_DIR/errors.log"
start_client "msgWinX=1000" "msgWinY=0"

menu alt+m
wait_until "the messages window" window_named "^APRS Messages$"
MSG_WIN=$WINDOW
pass "the messages window opened"
wait_painted messages-before "$MSG_WIN" drawn
before=$SHOT

# Ink of a row's strip: the first received row, and the first sent row, empty until we send.
row_ink() { convert "$1" -crop 400x16+2+61 +repage -format '%[fx:100*(1-mean)]' info:; }
ink() { convert "$1" -crop 400x18+2+330 +repage -format '%[fx:100*(1-mean)]' info:; }
row_before=$(ink "$before")

# "To" box, then "Text" line, as laid out for the window's 841 x 611 size.
xdotool mousemove --window "$MSG_WIN" 90 597 click 1
xdotool type --delay 20 "vz1ab-9"

# A received message from the host's scene; a double-click on its sender offers it in the
# "To" box, which holds no item yet: the typed addressee must stay.
received_row_shown() {
    local now
    now=$(row_ink "$(screenshot messages-received "$MSG_WIN")")
    awk "BEGIN{exit !($now > $row_before + 0.5)}"
}
wait_until "a received message in the table's first row" received_row_shown
xdotool mousemove --window "$MSG_WIN" 40 69 click --repeat 2 --delay 80 1
xdotool mousemove --window "$MSG_WIN" 400 597 click 1
xdotool type --delay 20 "hello from the map"
xdotool key Return

wait_until "the host to log the message for VZ1AB-9" grep -q "MSG to=VZ1AB-9 text=hello from the map" "$E2E_DIR/requests.log"
pass "the host got the message for VZ1AB-9, the addressee typed before a sender was offered"

# Within about a second the sent table's first row fills: To, Seq and State.
row_filled() {
    after=$(screenshot messages-after "$MSG_WIN")
    row_after=$(ink "$after")
    awk "BEGIN{exit !($row_after > $row_before + 0.5)}"
}
wait_until "the sent table's first row to show the message (ink above $row_before%)" row_filled
pass "the sent table shows the message (first row ink $row_before% -> $row_after%)"
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$after" "$VZ_E2E_SHOTS/messages.png"

# An addressee of 12 characters: refused with a box, nothing sent, the text kept in the line.
xdotool mousemove --window "$MSG_WIN" 90 597 click 1
xdotool key ctrl+a
xdotool type --delay 20 "vz1abcdefghi"
xdotool mousemove --window "$MSG_WIN" 400 597 click 1
xdotool type --delay 20 "kept for later"
xdotool key Return
wait_until "the box refusing the 12-character addressee" \
    grep -q "VZ1ABCDEFGHI has 12 characters; APRS carries at most 9" "$E2E_DIR/errors.log"
pass "a 12-character addressee was refused with a box"
# Corrected addressee, Enter again in the line: the kept text goes out.
xdotool mousemove --window "$MSG_WIN" 90 597 click 1
xdotool key ctrl+a
xdotool type --delay 20 "vz1ab-9"
xdotool mousemove --window "$MSG_WIN" 400 597 click 1
xdotool key Return
wait_until "the host to log the kept text" grep -q "MSG to=VZ1AB-9 text=kept for later" "$E2E_DIR/requests.log"
grep -q "VZ1ABCDEF" "$E2E_DIR/requests.log" && fail "the refused addressee reached the host"
pass "the text stayed in the line and went out once the addressee was corrected"
