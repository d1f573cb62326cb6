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

e2e_cleanup() {
    local p
    for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    sleep 0.3
    for p in "${E2E_PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    if [ "$E2E_FAILED" = 0 ] && [ -z "${VZ_E2E_KEEP:-}" ]; then rm -rf "$E2E_DIR"; else echo "e2e files kept in $E2E_DIR"; fi
}
trap e2e_cleanup EXIT

fail() {
    E2E_FAILED=1
    echo "FAIL: $*" >&2
    exit 1
}
pass() { echo "PASS: $*"; }

# Waits up to $1 tenths of a second for the command in the remaining arguments to succeed.
wait_for() {
    local n=$1
    shift
    for _ in $(seq "$n"); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_display() {
    local fdfile="$E2E_DIR/display"
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$fdfile" 2>"$E2E_DIR/xvfb.log" &
    E2E_PIDS+=($!)
    wait_for 100 test -s "$fdfile" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$fdfile")"
    unset QT_QPA_PLATFORM
}

start_tileserver() {
    TILE_PORT=$(free_port)
    "$VZ_BIN/tileserver/vozedidaz-tileserver" --port "$TILE_PORT" --data "$VZ_MAPDATA" "$@" \
        >"$E2E_DIR/tileserver.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 100 bash -c "exec 3<>/dev/tcp/127.0.0.1/$TILE_PORT" || fail "tile server did not start"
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
    wait_for 150 grep -q ready "$E2E_DIR/host.log" || fail "kvn32-host not ready: $(cat "$E2E_DIR/host.log")"
}

# start_region_tool LAT LON STATION...: a region with exactly these stations (CALL,LAT,LON,...)
# instead of the host stand-in.
start_region_tool() {
    export VZ_REGION_NAME="/vz-e2e-$$-$RANDOM"
    export VZ_KVN32_SOCKET="$E2E_DIR/kvn32.sock"
    export XDG_CONFIG_HOME="$E2E_DIR/config"
    HOST_LAT=$1 HOST_LON=$2
    shift 2
    "$VZ_BIN/tests/support/vz-region-tool" "$VZ_REGION_NAME" VZ0TST "$HOST_LAT" "$HOST_LON" "$@" \
        >"$E2E_DIR/region.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 100 grep -q ready "$E2E_DIR/region.log" || fail "region tool not ready"
}

# labels FILE X Y W H: one line "x y" per station label (or pile of overlapping labels) in an
# area of a screenshot: the centre of the grey strip above the callsign (2 pixels below the
# label's top edge, 53 right of its left edge), in screen pixels.
labels() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -fill black +opaque '#c0c0c0' -fill white -opaque '#c0c0c0' \
        -morphology Erode Rectangle:65x3 -define connected-components:verbose=true \
        -connected-components 8 null: 2>/dev/null |
        awk -v ox="$2" -v oy="$3" '$NF ~ /gray\(255\)|white|srgb\(255,255,255\)/ { split($3, c, ","); printf "%d %d\n", c[1] + ox, c[2] + oy }' |
        sort -n -k1,1 -k2,2 |
        # A label has a grey strip above and below its callsign: keep the upper one.
        awk '{ if (n && $1 - px < 10 && px - $1 < 10 && $2 - py < 20) next; print; px = $1; py = $2; n = 1 }'
}

# hover X Y: moves the pointer onto a screen point in two steps, so the window under it sees a
# move inside it and not only its entry.
hover() {
    xdotool mousemove $(($1 - 3)) $(($2 - 3))
    sleep 0.2
    xdotool mousemove "$1" "$2"
}

# windows_of PID: the number of visible top-level windows of a process.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }

# start_client [extra ini lines]: the client in $E2E_DIR/client, centred on the host's position.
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
    (cd "$E2E_DIR/client" && exec env ASAN_OPTIONS=detect_leaks=0 "$VZ_BIN/app/vozedidaz") \
        >"$E2E_DIR/client.log" 2>&1 &
    CLIENT_PID=$!
    E2E_PIDS+=($CLIENT_PID)
    wait_for 200 xdotool search --name "VoZEDIDAZ Version 0.0.0.6" || fail "no client window: $(tail -5 "$E2E_DIR/client.log")"
    CLIENT_WIN=$(xdotool search --name "VoZEDIDAZ Version 0.0.0.6" | head -n1)
}

# menu KEYS...: gives the client window the keyboard and presses the keys, e.g. menu alt+m.
menu() {
    xdotool windowfocus --sync "$CLIENT_WIN" 2>/dev/null || xdotool windowfocus "$CLIENT_WIN"
    sleep 0.2
    xdotool key --delay 150 "$@"
}

# screenshot NAME [window]: a PNG of the root window (or a window) in $E2E_DIR; prints its path.
screenshot() {
    local out="$E2E_DIR/$1.png"
    import -window "${2:-root}" "$out" 2>/dev/null || xwd -root -silent | convert xwd:- "$out"
    echo "$out"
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
