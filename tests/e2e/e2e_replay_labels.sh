#!/usr/bin/env bash
# The shared on-air log of a Los Angeles evening replayed by the host stand-in, its clock run
# fast, with the client at zoom 9 over the city: stations move and grow tracks, and still each
# station's label shows on the map once, where the station is now, never where it was.
# The test command replays about twelve minutes of the log's clock; VZ_E2E_LONG=1 replays an
# hour (the whole log, once) and takes about two minutes more.
. "$(dirname "$0")/e2e_lib.sh"

shared="${VZ_SHARED_DATA:-${VZ_SOURCE_DIR:-$(dirname "$0")/../..}/../shared/data}"
log="$shared/aprs/raw/rf-wa8lmf-track2.tnc2"
if [ ! -f "$log" ]; then
    echo "SKIP: no shared on-air log at $log"
    exit 77
fi
speed=30
if [ -n "${VZ_E2E_LONG:-}" ]; then ticks_wanted=120; else ticks_wanted=24; fi

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario none --replay "$log" --speed "$speed"
HOST_PID=${E2E_PIDS[-1]}
CLIENT_ZOOM=9 start_client
wait_map_whole 10 60 900 600

# Every tick is a second of the client's clock and $speed seconds of the log's.
from=$(ticks)
moved() { [ "$(ticks)" -ge $((from + ticks_wanted)) ]; }
E2E_DEADLINE=$((E2E_DEADLINE + 2 * ticks_wanted)) wait_until "$ticks_wanted ticks of the replay" moved
pass "$((ticks_wanted * speed / 60)) minutes of the log replayed, $(grep '^tick ' "$E2E_DIR/ticks.log" | tail -n 1 | grep -o 'records=[0-9]*')"

# The host held still, so that the map does too: the same map pixels in two screenshots in a
# row, taken after a tick that followed the hold.
kill -STOP "$HOST_PID"
held=$(ticks)
map_still() {
    local shot now
    [ "$(ticks)" -gt $((held + 1)) ] || return 1
    shot=$(screenshot replay)
    now=$(convert "$shot" -crop 990x730+4+42 +repage rgb:- | md5sum)
    [ "$now" = "${BEFORE:-}" ] && SHOT_USED=$shot && return 0
    BEFORE=$now
    return 1
}
BEFORE=""
wait_until "the map to stand still in two screenshots" map_still
kill -CONT "$HOST_PID"
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$SHOT_USED" "$VZ_E2E_SHOTS/replay-labels.png"

# Every label on the map, found by its frame (a black line across its 90-pixel top, down its
# left edge and the symbol box's divider), even one partly under others, is keyed by its
# callsign: the rows right of the divider down to the next border, without the plain grey
# ones. A line that is the bottom border of one label and lies on another label's frame
# stands for that label's top. Two labels with the same callsign are one station drawn twice.
# The map's whole view in the 1000 x 800 window at the screen's top-left corner.
convert "$SHOT_USED" -crop 990x730+4+42 +repage rgb:"$E2E_DIR/map.rgb"
report=$(python3 - "$E2E_DIR/map.rgb" 990 730 4 42 <<'PY'
import sys
path, w, h, ox, oy = sys.argv[1], *map(int, sys.argv[2:6])
px = open(path, "rb").read()
black = b"\0\0\0"
grey = b"\xc0\xc0\xc0"
def dark(x, y):
    return px[3 * (y * w + x):3 * (y * w + x) + 3] == black
line = black * 90
found = {}
for y in range(h - 18):
    row = px[3 * y * w:3 * (y + 1) * w]
    at = row.find(line)
    while at >= 0:
        if at % 3 == 0:
            x = at // 3
            if x + 90 <= w and all(dark(x, y + k) and dark(x + 17, y + k) for k in range(18)):
                # The callsign's rows: down to a border, without the plain grey ones around.
                rows = []
                for k in range(1, 18):
                    r = px[3 * ((y + k) * w + x + 18):3 * ((y + k) * w + x + 89)]
                    if r == black * 71:
                        break
                    rows.append(r)
                while rows and rows[0] == grey * 71:
                    rows.pop(0)
                while rows and rows[-1] == grey * 71:
                    rows.pop()
                if rows:
                    found.setdefault(b"".join(rows), []).append((x + ox, y + oy))
        at = row.find(line, at + 3)
labels = sum(len(v) for v in found.values())
twice = [v for v in found.values() if len(v) > 1]
print(labels, len(twice), " ".join("%d,%d" % p for v in twice for p in v))
PY
)
read -r n dup where <<<"$report"
[ "$n" -ge 5 ] || fail "only $n labels found on the map"
[ "$dup" = 0 ] || fail "$dup stations drawn more than once, labels at $where"
pass "$n labels on the map, each station's once"
