#!/usr/bin/env bash
# The main window's other windows in a real X window: asking for Basic Setup while it is open
# brings the open dialog to the front (no second one), so OK sends what was typed there; and
# closing the main window while a station popup is open ends the program.
. "$(dirname "$0")/e2e_lib.sh"

# The window ids of the visible Basic Setup dialogs, one a line.
setup_dialogs() { xdotool search --onlyvisible --name "^VUVERER Basic Setup$" 2>/dev/null || true; }
no_setup_dialog() { [ -z "$(setup_dialogs)" ]; }

# above A B: window A lies above window B in the stacking order of the root's children (no
# window manager runs, so the client's windows are the root's own children); xwininfo lists
# them top first.
above() {
    local a b
    a=$(printf '0x%x' "$1") b=$(printf '0x%x' "$2")
    xwininfo -root -children | awk -v a="$a" -v b="$b" '
        $1 == a { ia = NR } $1 == b { ib = NR }
        END { exit !(ia && ib && ia < ib) }'
}

# wm_close WINDOW: what a window manager sends when the user clicks a window's close button,
# the WM_DELETE_WINDOW request of the ICCCM.
wm_close() {
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(Event)]
x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
dpy = x.XOpenDisplay(None)
if not dpy:
    sys.exit("no display")
win = int(sys.argv[1])
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = win
e.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
e.xclient.l[1] = 0  # CurrentTime
x.XSendEvent(dpy, win, 0, 0, ctypes.byref(e))
x.XFlush(dpy)
x.XCloseDisplay(dpy)
PY
}

# gone PID: the process has ended (no longer there, or a zombie not yet reaped).
gone() { ! ps -o stat= -p "$1" | grep -qv Z; }

start_display
start_tileserver
start_host 34.0522 -118.2437 --scenario none
start_client

# Basic Setup, a filter typed into it, then the main window raised above it (as a click on it
# under a window manager would) and Basic Setup asked for again.
menu alt+b
wait_until "the Basic Setup dialog" window_named "^VUVERER Basic Setup$"
DLG=$WINDOW
xdotool mousemove --window "$DLG" 200 110 click 1
xdotool type --delay 20 "m/1"
xdotool windowraise "$CLIENT_WIN"
wait_until "the main window raised above the dialog" above "$CLIENT_WIN" "$DLG"
menu alt+b
wait_until "the dialog brought to the front by asking again" above "$DLG" "$CLIENT_WIN"
# The menu's key presses have all been handled once the dialog is in front; a second dialog
# would have been shown by then.
[ "$(setup_dialogs | wc -l)" = 1 ] || fail "$(setup_dialogs | wc -l) Basic Setup dialogs open"
[ "$(setup_dialogs)" = "$DLG" ] || fail "another dialog took the first one's place"
pass "asking for Basic Setup again brought the open dialog to the front, and only it is open"

xdotool mousemove --window "$DLG" 220 350 click 1
wait_until "the typed filter at the host" grep -qx "SERVER filter m/1" "$E2E_DIR/requests.log"
wait_until "the dialog to close after OK" no_setup_dialog
pass "OK sent the filter typed into the dialog"

# The own station's label in the centre of the whole map, then the pointer on it: its details.
wait_map_whole 0 40 1000 700
wait_labels 1 0 40 1000 700
read -r lx ly <<<"${LABEL_SPOTS[0]}"
base=$(windows_of "$CLIENT_PID")
hover $((lx - 5)) $((ly + 6))
wait_until "the details popup over the own station" client_windows_above "$base"
pass "the pointer on the own station opened its details"

# Closing the main window with the popup open ends the program, which saves its settings.
wm_close "$CLIENT_WIN"
wait_until "the client to end after its main window closed" gone "$CLIENT_PID"
rc=0
wait "$CLIENT_PID" || rc=$?
[ "$rc" = 0 ] || fail "the client ended with status $rc: $(tail -5 "$E2E_DIR/client.log")"
grep -qx "ISFilter=m/1" "$E2E_DIR/client/VoZEDIDAZ.ini" || fail "the settings file lacks the filter"
pass "closing the main window with a popup open ended the program (status 0)"
