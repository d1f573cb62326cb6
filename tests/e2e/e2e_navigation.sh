#!/usr/bin/env bash
# Navigation by real X input: the main window under an X server of its own, driven by xdotool
# (wheel, keys, menu clicks, pointer moves) from tests/navigation/test_navigation_x11, which
# reads the picture, the read-out and the saved settings back from the window it drives.
. "$(dirname "$0")/e2e_lib.sh"

start_display
export QT_QPA_PLATFORM=xcb
"$VZ_BIN/tests/navigation/test_navigation_x11" >"$E2E_DIR/navigation.log" 2>&1 || {
    cat "$E2E_DIR/navigation.log"
    fail "navigation by real X input"
}
grep -E '^(PASS|Totals)' "$E2E_DIR/navigation.log"
pass "navigation by real X input"
