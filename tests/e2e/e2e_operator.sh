#!/usr/bin/env bash
# What an operator expects around messages, in a real X window: a message for the own callsign
# that arrives while the client runs raises one notice (messages there at start, acks, the own
# messages and messages for others do not), a burst gives that one notice, "Open Messages"
# opens the messages window, "Beep instead of Popoup" beeps instead; and texts in the messages
# window and in a station popup can be selected and copied with Ctrl+C; the status bar credits
# the offline map's sources when the tiles come from the local tile server; Ctrl+F in the
# station list finds a callsign as one types, and Enter centres the map on it.
. "$(dirname "$0")/e2e_lib.sh"

command -v xclip >/dev/null || { echo "SKIP: xclip missing (tools/install-deps installs it)"; exit 77; }

COMMANDS="$E2E_DIR/region-commands"
: >"$COMMANDS"
export VZ_REGION_COMMANDS="$COMMANDS"
# region_did TEXT: waits until the region tool has carried out a command line starting so.
region_did() { wait_for 100 grep -qF "did $1" "$E2E_DIR/region.log" || fail "region tool did not: $1"; }
# alerts: the client's alert log lines so far.
alerts() { grep -F "Message alert:" "$E2E_DIR/client.log" || true; }
notices() { xdotool search --onlyvisible --name "^New APRS Message$" 2>/dev/null | wc -l; }
notices_are() { [ "$(notices)" -eq "$1" ]; }
messages_closed() { ! xdotool search --onlyvisible --name "^APRS Messages$" >/dev/null 2>&1; }

start_display
start_tileserver
# VZ1ONE in view, up and left of the centre; the other two a degree away, off it at zoom 10.
start_region_tool 34.05 -118.25 "VZ1ONE,34.25,-118.55" "VZ2TWO,35.05,-117.25" "VZ3TRI,33.05,-119.25"
echo "received N0OLD VZ0TST 1 old news" >>"$COMMANDS"
region_did "received N0OLD"
start_client "msgWinX=1000" "msgWinY=0" "stnWinX=1050" "stnWinY=0"

wait_for 300 grep -q "Map credit: Map data: Natural Earth" "$E2E_DIR/client.log" ||
    fail "the credit does not name the offline map's sources: $(grep 'Map credit' "$E2E_DIR/client.log")"
pass "the status bar credits Natural Earth and the place names for the local tile server's map"

echo "received N0NEW VZ0TST 2 hello there" >>"$COMMANDS"
wait_for 300 notices_are 1 || fail "no new-message notice: $(alerts)"
[ "$(alerts)" = "Message alert: 1 new (1 in the notice), the last from N0NEW" ] ||
    fail "the alert counted wrong (the message there at start must not count): $(alerts)"
pass "a message for the own call opened one notice; the one there at start did not count"

# Not for the alert: an acknowledgement, the own message, one for another station. Then a burst
# of ten, to another SSID of the own call ("All SSID's" is on by default).
{
    echo "received N0NEW VZ0TST - ack2"
    echo "received VZ0TST N0NEW 3 from me"
    echo "received N0NEW N0OTHER 4 not for you"
    for i in $(seq 1 10); do echo "received N0B$i VZ0TST-7 $((10 + i)) burst $i"; done
} >>"$COMMANDS"
region_did "received N0B10"
wait_for 300 bash -c "grep -q 'the last from N0B10' '$E2E_DIR/client.log'" || fail "the burst raised no alert: $(alerts)"
total=$(alerts | tail -n +2 | awk '{ n += $3 } END { print n + 0 }')
[ "$total" = 10 ] || fail "the burst counted $total, want 10 (ack, own and others' messages excluded): $(alerts)"
alerts | tail -n1 | grep -q "(11 in the notice)" || fail "the notice does not count all eleven: $(alerts)"
[ "$(notices)" = 1 ] || fail "$(notices) notices open, want one"
pass "a burst of ten gave one notice that counts them; acks, own and others' messages did not alert"

# "Open Messages" is the notice's default button: Return on it opens the messages window.
notice=$(xdotool search --onlyvisible --name "^New APRS Message$" | head -n1)
notice_shot=$(screenshot message-alert "$notice")
xdotool windowactivate --sync "$notice" 2>/dev/null || xdotool windowfocus "$notice"
xdotool key Return
wait_for 100 xdotool search --onlyvisible --name "^APRS Messages$" || fail "Open Messages opened no messages window"
wait_for 100 notices_are 0 || fail "the notice stayed open"
MSG_WIN=$(xdotool search --onlyvisible --name "^APRS Messages$" | head -n1)
pass "Open Messages opened the messages window and closed the notice"

# Copy: click the first received row's sender, extend the selection along the row with
# Shift+Right, Ctrl+C; the clipboard must hold the row's five cells. Tried again from the click
# until it does, as a loaded X server may deliver the first click before the table takes it.
copied_row() { xclip -o -selection clipboard 2>/dev/null | grep -qP '^N0[A-Z0-9]+\t[^\t]*\t[^\t]*\t[^\t]*\t[^\t]+$'; }
copy_first_row() {
    xdotool mousemove --window "$MSG_WIN" 30 62 click 1
    xdotool key --delay 50 shift+Right shift+Right shift+Right shift+Right ctrl+c
    copied_row
}
printf 'nothing yet' | xclip -selection clipboard
wait_until "the first received row copied with Ctrl+C" copy_first_row
row=$(xclip -o -selection clipboard)
pass "a received row selected in the table was copied with Ctrl+C: '$row'"
copy_shot=$(screenshot messages-copy "$MSG_WIN")
[ "$(awk -F'\t' '{ print NF }' <<<"$row")" = 5 ] || fail "copied row has not five cells: '$row'"
pass "a received row selected with the mouse was copied with Ctrl+C: '$row'"

# Beep instead of the notice: the box at the right end of "Beep instead of Popoup:".
xdotool mousemove --window "$MSG_WIN" 632 19 click 1
echo "received N0BEEP VZ0TST 30 beep one" >>"$COMMANDS"
wait_for 300 bash -c "grep -q 'the last from N0BEEP, beep' '$E2E_DIR/client.log'" || fail "no beep: $(alerts)"
echo "received N0BEEQ VZ0TST 31 beep two" >>"$COMMANDS"
wait_for 300 bash -c "grep -q 'the last from N0BEEQ, beep' '$E2E_DIR/client.log'" || fail "no second beep: $(alerts)"
[ "$(notices)" = 0 ] || fail "a notice opened although Beep instead of Popoup is checked"
pass "with Beep instead of Popoup checked, new messages beep and open no notice"

# A station popup: hover the label at the centre, click its first line, Ctrl+C.
xdotool windowactivate --sync "$MSG_WIN" 2>/dev/null || true
xdotool key Escape
wait_for 100 messages_closed || fail "Escape left the messages window open"
wait_labels 1 0 40 1000 700
read -r lx ly <<<"${LABEL_SPOTS[0]}"
base=$(windows_of "$CLIENT_PID")
hover $((lx - 5)) $((ly + 6))
wait_until "the details popup" client_windows_above "$base"
popup=$(xdotool search --onlyvisible --pid "$CLIENT_PID" | tail -n1)
read -r px py < <(xdotool getwindowgeometry "$popup" | awk -F'[ ,]+' '/Position/{print $3, $4}')
xdotool mousemove $((px + 40)) $((py + 8)) click 1
xdotool key ctrl+c
wait_for 50 bash -c "xclip -o -selection clipboard | grep -q VZ1ONE" ||
    fail "the popup's first line was not copied: '$(xclip -o -selection clipboard 2>&1 | head -c 200)'"
pass "a line of the station popup was copied with Ctrl+C: '$(xclip -o -selection clipboard)'"

# Finding a station: Ctrl+F in the list, "tri" in lower case leaves VZ3TRI alone, Enter
# centres the map on it.
hover 500 150
menu alt+s
wait_until "the station list window" window_named "^APRS Stations$"
list=$WINDOW
wait_painted station-list "$list" rows_drawn 3
wait_until "the station list to take the keyboard" focus_window "$list"
xdotool key ctrl+f
xdotool type --delay 60 "tri"
one_row_only() { rows_drawn 1 "$1" && ! rows_drawn 2 "$1"; }
wait_painted station-search "$list" one_row_only
pass "typing \"tri\" after Ctrl+F left one row in the station list"
xdotool key Return
wait_until "VZ3TRI's label at the view's centre after Enter in the search line" label_centred search-centred
pass "Enter in the search line centred the map on the station found"
if [ -n "${VZ_E2E_SHOTS:-}" ]; then
    cp "$SHOT" "$VZ_E2E_SHOTS/station-search.png"
    cp "$notice_shot" "$VZ_E2E_SHOTS/message-alert.png"
    cp "$copy_shot" "$VZ_E2E_SHOTS/messages-copy.png"
fi
