# Shared steps of the end-to-end tests: an X display of their own, the tile server, the host
# stand-in and the client, each in a scratch directory; everything is stopped on exit.
# Needs: VZ_BIN (build directory), VZ_MAPDATA (map data directory).
set -euo pipefail

VZ_MAPDATA="${VZ_MAPDATA:-$HOME/.cache/vozedidaz/mapdata}"
if [ ! -f "$VZ_MAPDATA/.complete" ]; then
    echo "SKIP: no map data in $VZ_MAPDATA (tools/fetch-map-data fetches it)"
    exit 77
fi

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vz-e2e.XXXXXX")
E2E_PIDS=()
E2E_FAILED=0
# How long any wait may last before the test fails, in seconds: generous, for the sanitizer
# build on a machine loaded to twice its cores (its tile server alone loads the map data for
# 6 to 10 s there, against 1 s for an idle Release build).
E2E_DEADLINE="${VZ_E2E_DEADLINE:-60}"

e2e_cleanup() {
    local p end=$((SECONDS + 10))
    for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    # Each program gets a few seconds to end on its own (the region tool removes its region).
    for p in "${E2E_PIDS[@]}"; do
        while kill -0 "$p" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.05; done
        kill -9 "$p" 2>/dev/null || true
    done
    if [ "$E2E_FAILED" = 0 ] && [ -z "${VZ_E2E_KEEP:-}" ]; then rm -rf "$E2E_DIR"; else echo "e2e files kept in $E2E_DIR"; fi
}
trap e2e_cleanup EXIT

fail() {
    E2E_FAILED=1
    echo "FAIL: $*" >&2
    exit 1
}
pass() { echo "PASS: $*"; }

# wait_until WHAT COMMAND...: runs COMMAND (a program or a shell function, output discarded)
# every tenth of a second until it succeeds. When E2E_DEADLINE seconds pass first the test
# fails with "timed out after N s waiting for WHAT". COMMAND's arguments are expanded once, at
# the call: whatever must be looked at anew each time belongs inside a function.
wait_until() {
    local what=$1 end=$((SECONDS + E2E_DEADLINE))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || fail "timed out after $E2E_DEADLINE s waiting for $what"
        sleep 0.1
    done
}

# wait_for N COMMAND...: as wait_until, but returns 1 at the deadline instead of failing, for
# callers that say themselves what went wrong. The deadline is E2E_DEADLINE seconds, or N
# tenths of a second when that is longer.
wait_for() {
    local end=$((SECONDS + E2E_DEADLINE)) n=$((($1 + 9) / 10))
    shift
    [ $((SECONDS + n)) -le "$end" ] || end=$((SECONDS + n))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# wait_for_ready WHAT FILE PATTERN [PID]: waits for a line matching the extended regular
# expression PATTERN in FILE, the log of a program that says when it is up ("listening",
# "ready"). Fails with the log's last lines at the deadline, or at once when process PID ends
# without having written the line.
wait_for_ready() {
    local what=$1 file=$2 pattern=$3 pid=${4:-} end=$((SECONDS + E2E_DEADLINE))
    until grep -Eq -- "$pattern" "$file" 2>/dev/null; do
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            grep -Eq -- "$pattern" "$file" 2>/dev/null && return 0
            fail "$what: it ended before it was ready; the end of $(basename "$file"): $(tail -n 5 "$file" 2>/dev/null)"
        fi
        [ "$SECONDS" -lt "$end" ] ||
            fail "timed out after $E2E_DEADLINE s waiting for $what; the end of $(basename "$file"): $(tail -n 5 "$file" 2>/dev/null)"
        sleep 0.1
    done
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_display() {
    local fdfile="$E2E_DIR/display"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fdfile" 2>"$E2E_DIR/xvfb.log" &
    E2E_PIDS+=($!)
    wait_until "Xvfb to report its display number" test -s "$fdfile"
    export DISPLAY=":$(head -n1 "$fdfile")"
    unset QT_QPA_PLATFORM
}

# start_tileserver [more vozedidaz-tileserver options]: the tile server on a port the system
# picks, once it says it listens; TILE_PORT is that port.
start_tileserver() {
    local log="$E2E_DIR/tileserver.log"
    "$VZ_BIN/tileserver/vozedidaz-tileserver" --port 0 --data "$VZ_MAPDATA" "$@" >"$log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for_ready "the tile server to load the map data and listen" "$log" \
        '^vozedidaz-tileserver: listening on 127\.0\.0\.1:[0-9]+$' $!
    TILE_PORT=$(sed -En 's/^vozedidaz-tileserver: listening on 127\.0\.0\.1:([0-9]+)$/\1/p' "$log" | head -n1)
}

# start_host LAT LON [more kvn32-host options]
start_host() {
    export VZ_REGION_NAME="/vz-e2e-$$-$RANDOM"
    export VZ_KVN32_SOCKET="$E2E_DIR/kvn32.sock"
    export XDG_CONFIG_HOME="$E2E_DIR/config"
    HOST_LAT=$1 HOST_LON=$2
    shift 2
    "$VZ_BIN/kvn32/kvn32-host" --dir "$E2E_DIR/host" --write-config --lat "$HOST_LAT" --lon "$HOST_LON" \
        --log "$E2E_DIR/requests.log" "$@" >"$E2E_DIR/host.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for_ready "kvn32-host to be ready" "$E2E_DIR/host.log" 'kvn32-host ready' $!
}

# start_region_tool LAT LON STATION...: a region with exactly these stations (CALL,LAT,LON,...)
# instead of the host stand-in. The host key points the client at $E2E_DIR/host, so the tile
# cache, like every other file of the test, stays in the test's own directory.
start_region_tool() {
    export VZ_REGION_NAME="/vz-e2e-$$-$RANDOM"
    export VZ_KVN32_SOCKET="$E2E_DIR/kvn32.sock"
    export XDG_CONFIG_HOME="$E2E_DIR/config"
    HOST_LAT=$1 HOST_LON=$2
    shift 2
    mkdir -p "$XDG_CONFIG_HOME/Dorwick" "$E2E_DIR/host"
    printf '[General]\nKVN%%20Directory=%s\n' "$E2E_DIR/host" >"$XDG_CONFIG_HOME/Dorwick/KVN32.conf"
    "$VZ_BIN/tests/support/vz-region-tool" "$VZ_REGION_NAME" VZ0TST "$HOST_LAT" "$HOST_LON" "$@" \
        >"$E2E_DIR/region.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for_ready "the region tool to be ready" "$E2E_DIR/region.log" '^ready$' $!
}

# labels FILE X Y W H: one line "x y" per station label (or pile of overlapping labels) in an
# area of a screenshot: the centre of the grey strip above the callsign (2 pixels below the
# label's top edge, 53 right of its left edge), in screen pixels. A label's strip is 71 pixels
# wide and a few high, framed in black; the "Missing Tile" and "Outside Map" cells share its
# grey but are 256 pixels square and frameless, so neither their bulk nor a sliver of one cut
# by the area's edge passes for a label.
labels() {
    local shot=$1 x y
    convert "$shot" -crop "$4x$5+$2+$3" +repage -fill black +opaque '#c0c0c0' -fill white -opaque '#c0c0c0' \
        -morphology Erode Rectangle:65x3 -define connected-components:verbose=true \
        -connected-components 8 null: 2>/dev/null |
        awk -v ox="$2" -v oy="$3" '$NF ~ /gray\(255\)|white|srgb\(255,255,255\)/ {
            split($2, g, /[x+]/)
            if (g[1] > 12 || g[2] > 4) next
            split($3, c, ",")
            printf "%d %d\n", c[1] + ox, c[2] + oy
        }' |
        sort -n -k1,1 -k2,2 |
        # A label has a grey strip above and below its callsign: keep the upper one.
        awk '{ if (n && $1 - px < 10 && px - $1 < 10 && $2 - py < 20) next; print; px = $1; py = $2; n = 1 }' |
        while read -r x y; do
            # The frame: black 2 pixels above the strip's centre, and at the label's left edge.
            [ "$(convert "$shot" -format '%[fx:p{'"$x"','"$((y - 2))"'}.intensity < 0.25 && p{'"$((x - 53))"','"$y"'}.intensity < 0.25]' info: 2>/dev/null)" = 1 ] &&
                echo "$x $y"
        done
}

# hover X Y: moves the pointer onto a screen point in two steps, so the window under it sees a
# move inside it and not only its entry. The pause paces the input; it is not a wait.
hover() {
    xdotool mousemove $(($1 - 3)) $(($2 - 3))
    sleep 0.2
    xdotool mousemove "$1" "$2"
}

# windows_of PID: the number of visible top-level windows of a process.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
# client_windows_above N / client_windows_at N: for wait_until.
client_windows_above() { [ "$(windows_of "$CLIENT_PID")" -gt "$1" ]; }
client_windows_at() { [ "$(windows_of "$CLIENT_PID")" -eq "$1" ]; }

# window_named TITLE: the first visible (mapped) window whose title matches the regular
# expression, for wait_until; its id goes to WINDOW.
window_named() { WINDOW=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$WINDOW" ]; }

# start_client [extra ini lines]: the client in $E2E_DIR/client, centred on the host's position.
# Its tick log ($E2E_DIR/ticks.log) tells the tile state after every tick (see tiles_idle).
start_client() {
    mkdir -p "$E2E_DIR/client"
    {
        echo "[General]"
        echo "Zoom=${CLIENT_ZOOM:-10}"
        echo "Lat=$HOST_LAT"
        echo "Lon=$HOST_LON"
        echo "WindowX=0"
        echo "WindowY=0"
        echo "WindowWidth=${CLIENT_W:-1000}"
        echo "WindowHeight=${CLIENT_H:-800}"
        echo "TileServer0=127.0.0.1:$TILE_PORT"
        echo "TileServer1=127.0.0.1:$TILE_PORT"
        printf '%s\n' "$@"
    } >"$E2E_DIR/client/VoZEDIDAZ.ini"
    (cd "$E2E_DIR/client" && exec env ASAN_OPTIONS=detect_leaks=0 VZ_TICK_LOG="$E2E_DIR/ticks.log" \
        "$VZ_BIN/app/vozedidaz") >"$E2E_DIR/client.log" 2>&1 &
    CLIENT_PID=$!
    E2E_PIDS+=($CLIENT_PID)
    wait_for_ready "the client to attach to the host" "$E2E_DIR/client.log" \
        '^KVN32 Configured with MaxStations' "$CLIENT_PID"
    wait_until "the client's main window" window_named "VoZEDIDAZ Version 0.0.0.6"
    CLIENT_WIN=$WINDOW
}

# tiles_idle [AFTER]: the client's last tick (numbered above AFTER, when given) found no cell
# pending and no download queued. Downloads still in flight then are for tiles no cell waits
# for (late answers of a slow server, under load), so they do not count.
ticks() { cat "$E2E_DIR/ticks.log" 2>/dev/null | grep -c '^tick ' || true; }
tiles_idle() {
    [ "$(ticks)" -gt "${1:-0}" ] && grep '^tick ' "$E2E_DIR/ticks.log" | tail -n 1 | grep -Eq ' queued=0 inflight=[0-9]+ pending=0 '
}

# wait_map_whole [X Y W H]: waits for a tick after the call that finds every tile of the view
# in place, then for a screenshot whose area (the map of the default window when none is
# given) holds no placeholder cell and real map colours. MAP_SHOT is that screenshot.
wait_map_whole() {
    local x=${1:-10} y=${2:-60} w=${3:-900} h=${4:-600} end=$((SECONDS + E2E_DEADLINE)) from
    from=$(ticks)
    until tiles_idle "$from"; do
        [ "$SECONDS" -lt "$end" ] ||
            fail "timed out after $E2E_DEADLINE s waiting for the client to hold every tile in view (no cell pending, no download queued); last tick: $(grep '^tick ' "$E2E_DIR/ticks.log" 2>/dev/null | tail -n 1 | grep -o 'queued.*records=[0-9]*')"
        sleep 0.1
    done
    local grey n
    while :; do
        MAP_SHOT=$(screenshot map)
        grey=$(grey_blocks "$MAP_SHOT" "$x" "$y" "$w" "$h")
        n=$(colours "$MAP_SHOT" "$x" "$y" "$w" "$h")
        if [ "$grey" = 0 ] && [ "$n" -gt 40 ]; then return 0; fi
        [ "$SECONDS" -lt "$end" ] ||
            fail "timed out after $E2E_DEADLINE s waiting for the map to show real tiles only: placeholder blocks $grey, $n colours"
        sleep 0.1
    done
}

# wait_labels N X Y W H: screenshots until the area shows N label spots (see labels), at the
# same places in two screenshots in a row. LABEL_SPOTS holds them ("x y", west first),
# LABEL_SHOT the second screenshot.
wait_labels() {
    local want=$1 end=$((SECONDS + E2E_DEADLINE)) before="" now
    shift
    while :; do
        LABEL_SHOT=$(screenshot labels)
        now=$(labels "$LABEL_SHOT" "$@" | sort -n)
        if [ -n "$now" ] && [ "$now" = "$before" ] && [ "$(wc -l <<<"$now")" = "$want" ]; then
            mapfile -t LABEL_SPOTS <<<"$now"
            return 0
        fi
        [ "$SECONDS" -lt "$end" ] ||
            fail "timed out after $E2E_DEADLINE s waiting for $want label spots twice in a row; last found: $(tr '\n' ';' <<<"$now")"
        before=$now
        sleep 0.1
    done
}

# label_centred NAME: a screenshot (NAME) of the default 1000 x 800 window shows a label whose
# corner lies near the view's centre, where centring the map on a station puts it (its strip
# centre lies 53 right of the corner and 2 down).
label_centred() {
    local l x y shot
    shot=$(screenshot "$1")
    mapfile -t spots < <(labels "$shot" 0 40 1000 700 | sort -n)
    for l in "${spots[@]}"; do
        read -r x y <<<"$l"
        if [ $((x - 53)) -gt 380 ] && [ $((x - 53)) -lt 620 ] && [ "$y" -gt 300 ] && [ "$y" -lt 480 ]; then return 0; fi
    done
    return 1
}

# menu KEYS...: gives the client window the keyboard and presses the keys, e.g. menu alt+m.
menu() {
    wait_until "the client window to take the keyboard" focus_window "$CLIENT_WIN"
    xdotool key --delay 150 "$@"
}
# focus_window WINDOW: gives the window the keyboard; true once it has it.
focus_window() {
    xdotool windowfocus "$1" 2>/dev/null || true
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# screenshot NAME [window]: a PNG of the root window (or a window) in $E2E_DIR; prints its path.
screenshot() {
    local out="$E2E_DIR/$1.png"
    import -window "${2:-root}" "$out" 2>/dev/null || xwd -root -silent | convert xwd:- "$out"
    echo "$out"
}

# drawn FILE: the screenshot of a window shows widgets drawn (text, frames), not a window
# the toolkit has yet to paint (all of one colour).
drawn() { [ "$(convert "$1" -format '%k' info:)" -gt 8 ]; }

# rows_drawn N FILE: the screenshot of a table window (the station list) shows text in the
# first column of its first N rows, 20 pixels apart below the header.
rows_drawn() {
    local i
    for ((i = 0; i < $1; i++)); do
        awk "BEGIN{exit !($(convert "$2" -crop 70x12+8+$((27 + 20 * i)) +repage -format '%[fx:100*(1-mean)]' info:) > 2)}" ||
            return 1
    done
}

# wait_painted NAME WINDOW TEST...: screenshots the window until TEST (a shell function called
# with the screenshot's path after its own arguments) accepts two in a row, so that a window
# caught while it paints does not count; SHOT is the second screenshot. (Two in a row, not the
# same pixels twice: a live table changes from one tick to the next.)
wait_painted() {
    local name=$1 win=$2 end=$((SECONDS + E2E_DEADLINE)) accepted=0
    shift 2
    while :; do
        SHOT=$(screenshot "$name" "$win")
        if "$@" "$SHOT"; then
            accepted=$((accepted + 1))
            [ "$accepted" -lt 2 ] || return 0
        else
            accepted=0
        fi
        [ "$SECONDS" -lt "$end" ] ||
            fail "timed out after $E2E_DEADLINE s waiting for the $name window to show what $1 looks for"
        sleep 0.1
    done
}

# label_blocks FILE X Y W H: 1 when the area holds the grey strip of a station label above its
# callsign (a 65 x 3
# block of c0c0c0), else 0.
label_blocks() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -fill black +opaque '#c0c0c0' -fill white -opaque '#c0c0c0' \
        -morphology Erode Rectangle:65x3 -format '%[fx:maxima]' info:
}

# colours FILE X Y W H: the number of distinct colours in an area of a screenshot.
colours() { convert "$1" -crop "$4x$5+$2+$3" +repage -format '%k' info:; }

# grey_blocks FILE X Y W H: 1 when the area holds a 41 x 41 block of the placeholder grey
# (Qt::lightGray, c0c0c0) such as a "Missing Tile" or "Outside Map" cell, else 0. Station
# labels share that grey but are only 18 pixels high.
grey_blocks() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -fill black +opaque '#c0c0c0' -fill white -opaque '#c0c0c0' \
        -morphology Erode Square:20 -format '%[fx:maxima]' info:
}
