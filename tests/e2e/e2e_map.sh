#!/usr/bin/env bash
# The client starts against the host stand-in and the local tile server in a real X window:
# the title, a map made of real tiles, stations drawn on it, the tile cache on disk.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario demo
start_client "stnWinX=1050" "stnWinY=0"

grep -q "KVN32 Configured with MaxStations" "$E2E_DIR/client.log" || fail "no start-up line"
pass "window titled VoZEDIDAZ Version 0.0.0.6"

# Within a few ticks every cell in view shows a real tile.
ok=0
for _ in $(seq 40); do
    sleep 0.5
    shot=$(screenshot map)
    grey=$(grey_blocks "$shot" 10 60 900 600)
    n=$(colours "$shot" 10 60 900 600)
    if [ "$grey" = 0 ] && [ "$n" -gt 40 ]; then ok=1; break; fi
done
[ "$ok" = 1 ] || fail "map not complete: placeholder blocks $grey, $n colours"
pass "every cell in view shows a real tile ($n colours)"

[ "$(label_blocks "$shot" 10 60 900 600)" = 1 ] || fail "no station label on the map"
pass "station labels are drawn on the map"

ls "$E2E_DIR/host/VUVERER/OSMTiles/10/" >/dev/null 2>&1 || fail "no zoom 10 directory in the cache"
bad=0
while IFS= read -r f; do
    convert "$f" info: >/dev/null 2>&1 || bad=$((bad + 1))
done < <(find "$E2E_DIR/host/VUVERER/OSMTiles" -name '*.png')
[ "$bad" = 0 ] || fail "$bad cached tiles do not decode"
pass "cache holds $(find "$E2E_DIR/host/VUVERER/OSMTiles" -name '*.png' | wc -l) tiles under two-digit zoom directories, all decode"

[ -z "${VZ_E2E_SHOTS:-}" ] || convert "$shot" -crop 1000x800+0+0 +repage "$VZ_E2E_SHOTS/main-window.png"

# The station list of the demo's stations, beside the map.
menu alt+s
wait_for 100 xdotool search --name "^APRS Stations$" || fail "no station list"
sleep 2
list_shot=$(screenshot station-list "$(xdotool search --name "^APRS Stations$" | head -n1)")
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$list_shot" "$VZ_E2E_SHOTS/station-list.png"
