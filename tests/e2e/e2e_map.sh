#!/usr/bin/env bash
# The client starts against the host stand-in and the local tile server in a real X window:
# the title, a map made of real tiles, stations drawn on it, the tile cache on disk.
. "$(dirname "$0")/e2e_lib.sh"

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario demo
start_client "stnWinX=1050" "stnWinY=0"

pass "window titled VoZEDIDAZ Version 0.0.0.6, attached to the host"

# Within a few ticks every cell in view shows a real tile.
wait_map_whole 10 60 900 600
shot=$MAP_SHOT
pass "every cell in view shows a real tile ($(colours "$shot" 10 60 900 600) colours)"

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

# The station list of the demo's stations, beside the map, once its rows are drawn.
menu alt+s
wait_until "the station list window" window_named "^APRS Stations$"
wait_painted station-list "$WINDOW" rows_drawn 3
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$SHOT" "$VZ_E2E_SHOTS/station-list.png"
