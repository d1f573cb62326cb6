#!/usr/bin/env bash
# The host's pulse in a real X window: a quiet host that still runs is not reported; a frozen
# host is ("host silent since HH:MM"), and so is its return ("host back at HH:MM").
. "$(dirname "$0")/e2e_lib.sh"

# Five seconds of silence stand for the program's thirty, so the test stays short.
export VZ_HOST_SILENT_S=5
host_state() { grep -F "Host state:" "$E2E_DIR/client.log" || true; }
ticks_above() { [ "$(ticks)" -gt "$1" ]; }
said() { grep -qF "Host state: $1" "$E2E_DIR/client.log"; }

start_display
start_tileserver
# No traffic at all: only the host's own heartbeat changes the region.
start_host 51.5 -0.12 --scenario none
HOST_PID=${E2E_PIDS[-1]}
start_client
wait_until "ten ticks of the client" ticks_above 10
[ -z "$(host_state)" ] || fail "a quiet but running host was reported: $(host_state)"
pass "ten seconds of a quiet host that still runs: nothing reported"

kill -STOP "$HOST_PID"
wait_until "the client to report the frozen host" said "host silent since "
since=$(host_state | tail -n1 | grep -o '[0-9][0-9]:[0-9][0-9]$')
[ -n "$since" ] || fail "no time in: $(host_state)"
pass "a frozen host is reported: $(host_state | tail -n1)"
screenshot host-silent "$CLIENT_WIN" >/dev/null

kill -CONT "$HOST_PID"
wait_until "the client to report the host back" said "host back at "
pass "its return is reported: $(host_state | tail -n1)"
[ -z "${VZ_E2E_SHOTS:-}" ] || cp "$E2E_DIR/host-silent.png" "$VZ_E2E_SHOTS/host-silent.png"
