#!/usr/bin/env python3
"""bench_fullscale: the real client against kvn32-host at full scale.

For every case (N stations, R packets a second) it starts kvn32-host with the bench scenario
(stations over the world, 60% over Europe, tracks, weather stations, a flow of 500 received
messages), then the client (vozedidaz) centred on Europe with the station list and the
messages window open and the snapshot written every other tick, and reports from the client's
tick log (VZ_TICK_LOG): the tick's median, 95th percentile and maximum and each step's share;
its peak memory (VmHWM); the time from start to a full map from a warm cache. Then
fullscale_client, the same main window in a process of its own, times zoom steps and a burst
of scroll changes against the same host, and the floors the steps cannot go below.

  bench_fullscale [--stations 1000,10000,50000] [--rates 10,100] [--ticks 40] [--zoom 5]
                  [--window] [--size WxH] [--zoom-at X,Y] [--zooms N] [--scroll N] [--drags N]
                  [--windows stations,messages] [--no-inproc] [--keep] [--smoke] [--json FILE]

--window runs the client in a real X window under Xvfb instead of offscreen, and then does what
a user does, with real X input (XTEST, as xdotool): 2 x --zooms zoom steps (keys "=" and "-"
with the pointer at --zoom-at), each timed from its key until the client's GUI thread is idle
again with the map whole; --ticks ticks after them; --drags drags of --scroll scroll changes
(arrow keys 10 to 16 ms apart), timed from the first key until the GUI thread is idle again.
Idle is read from /proc (the main thread asleep and using no processor time for 40 ms), so any
build of the client is timed alike. The host keeps sending throughout. --smoke: 200 stations at
10 packets a second for 3 ticks, no zoom or scroll (with --window: one zoom pair and one drag of
10 keys); it only checks that it runs.
The tile cache and the tile server's renderings are kept in ~/.cache/vozedidaz/bench-fullscale
so that every case but the very first starts from a warm cache; a first warm-up run fills it.
Exit status 77 when the map data is missing (tools/fetch-map-data fetches it).
"""
import argparse
import ctypes
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VZ_BIN") or os.path.dirname(os.path.dirname(HERE))
CLIENT = os.path.join(BUILD, "app", "vozedidaz")
HOST = os.path.join(BUILD, "kvn32", "kvn32-host")
TILESERVER = os.path.join(BUILD, "tileserver", "vozedidaz-tileserver")
INPROC = os.path.join(HERE, "fullscale_client")

# Where the view is: Europe, with the own station in Brussels.
CENTRE_LAT, CENTRE_LON = 50.0, 12.0
OWN_LAT, OWN_LON = 50.8467, 4.3525
# snapshot_slices is not a step of the tick: the snapshot's encode in turns of the event loop
# after it, outside the tick's time.
STEPS = ["pump", "compose", "stations", "alerts", "messages", "redraw", "snapshot", "filter",
         "label", "paint", "snapshot_slices"]

# The client's peak memory at 50,000 stations must stay below this (the other targets are in
# window_report).
MEMORY_MB = 500.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what, every=0.05):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return
        time.sleep(every)
    raise RuntimeError("timed out waiting for " + what)


def percentile(values, p):
    v = sorted(values)
    if not v:
        return 0.0
    return v[min(len(v) - 1, int(len(v) * p))]


def proc_status(pid):
    fields = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if value.strip().endswith("kB"):
                    fields[key] = int(value.split()[0]) / 1024.0
    except OSError:
        pass
    return fields


class XInput:
    """Real X input through the XTEST extension, as xdotool sends it, without a process per key
    (so that keys can be spaced 10 to 16 ms apart)."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open X display " + display)

    def key(self, name):
        """Presses and releases the key with that keysym name; returns the wall time (ms) sent."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError("no key for " + name)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        sent = time.time() * 1000.0
        self.x11.XSync(self.dpy, 0)  # the server has them: they are on their way to the client
        return sent

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XSync(self.dpy, 0)


class GuiThread:
    """The client's GUI thread (its main thread) seen from outside: idle is asleep and using no
    processor time. Read from /proc, so that any build of the client can be timed alike."""

    def __init__(self, pid):
        self.stat = "/proc/%d/task/%d/stat" % (pid, pid)
        self.schedstat = "/proc/%d/task/%d/schedstat" % (pid, pid)

    def sample(self):
        with open(self.stat) as f:
            state = f.read().rpartition(")")[2].split()[0]
        with open(self.schedstat) as f:
            run_ns = int(f.read().split()[0])
        return state, run_ns

    def wait_idle(self, quiet_ms=40, timeout=120):
        """Waits until the thread, once seen working, has been asleep using no processor time for
        quiet_ms; returns the wall time (ms) when it was last seen working."""
        state, run = self.sample()
        busy_at = time.time() * 1000.0 if state != "S" else None
        end = time.time() + timeout
        while time.time() < end:
            time.sleep(0.001)
            now = time.time() * 1000.0
            s, r = self.sample()
            if s != "S" or r != run:
                busy_at = now
                run = r
            elif busy_at is not None and now - busy_at >= quiet_ms:
                return busy_at
        raise RuntimeError("the client's GUI thread never went idle")


def int_fields(words):
    """The KEY=VALUE words whose value is an integer, as a dict."""
    values = {}
    for w in words:
        k, _, v = w.partition("=")
        try:
            values[k] = int(v)
        except ValueError:
            pass
    return values


def line_fields(line):
    """One log line as (kind, its integer fields), the processors of a tick line's cpu=a>b as
    "cpus"; None for an empty line."""
    words = line.split()
    if not words:
        return None
    values = int_fields(words[1:])
    for w in words[1:]:
        if w.startswith("cpu="):
            values["cpus"] = sorted({int(c) for c in w[4:].split(">") if c.isdigit()})
    return words[0], values


def log_sequence(path):
    """Every line of the log in order, as (kind, integer fields)."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [fields for fields in map(line_fields, f) if fields]


def parse_log(path):
    start, ticks = None, []
    for kind, values in log_sequence(path):
        if kind == "start":
            start = values
        elif kind == "tick" and "total" in values:
            ticks.append(values)
    return start, ticks


class TickLog:
    """The client's tick lines read as the log grows, each line once: the bench looks at the log
    while the client ticks, and a poll that reads and parses the whole log takes the processor
    from the client whenever it lands on the client's."""

    def __init__(self, path):
        self.path, self.at, self.rest, self.lines = path, 0, b"", []

    def ticks(self):
        if os.path.exists(self.path):
            with open(self.path, "rb") as f:
                f.seek(self.at)
                data = f.read()
            self.at += len(data)
            *complete, self.rest = (self.rest + data).split(b"\n")
            for line in complete:
                fields = line_fields(line.decode(errors="replace"))
                if fields and fields[0] == "tick" and "total" in fields[1]:
                    self.lines.append(fields[1])
        return self.lines


def log_lines(path, kind):
    """The log's lines of one kind ("zoom", "pages") as dicts of their integer fields."""
    return [values for k, values in log_sequence(path) if k == kind]


def step_parts(step, zooms, ticks):
    """What a zoom step from its key (sent) to the GUI thread idle (done) was made of, from the
    client's zoom line (the slot: compose with its file reads and decodes, the overlay's pass,
    the station list, the centre, the repaints) and the ticks that ran inside it (ms); the rest
    is the key's way to the client, the X server's and the window system's waits, and load."""
    sent, done = step["sent"], step["done"]
    # The line is written at the slot's end, which may come after the last moment the thread
    # was seen working (it waits for the X server asleep at the end of its repaints).
    z = next((v for v in zooms if sent - 1 <= v.get("wall_ms", 0) - v.get("total", 0) / 1000.0 <= done), None)
    inside = [t for t in ticks if sent <= t["wall_ms"] - t["total"] / 1000.0 <= done]
    parts = {"to_idle": done - sent, "ticks_inside": len(inside),
             "tick_ms": sum(t["total"] for t in inside) / 1000.0}
    if z:
        for k in ("total", "compose", "load", "decode", "redraw", "overlay", "table", "centre", "paint"):
            parts[k] = z.get(k, 0) / 1000.0
        parts["decoded"] = z.get("decoded", 0)
        parts["zoom_level"] = z.get("zoom_level")
        parts["slot_begin"] = z["wall_ms"] - z["total"] / 1000.0 - sent
    parts["rest"] = parts["to_idle"] - parts.get("total", 0) - parts["tick_ms"]
    return parts


def pages_passes(path, ticks):
    """The client's passes that put the region in large pages ("pages" lines): how long each
    took, in how many steps, and how many ticks had run when it ended."""
    return [{"ms": v.get("total", 0) / 1000.0, "steps": v.get("steps", 0),
             "after_ticks": sum(1 for t in ticks if t["wall_ms"] <= v.get("wall_ms", 0))}
            for v in log_lines(path, "pages")]


def is_full(v):
    return v["pending"] == 0 and v["queued"] == 0 and v["inflight"] == 0


class Run:
    """The processes of one bench run, stopped in reverse order."""

    def __init__(self, work, keep):
        self.work, self.keep, self.procs = work, keep, []

    def start(self, args, log, **kw):
        p = subprocess.Popen(args, stdout=open(log, "w"), stderr=subprocess.STDOUT, **kw)
        self.procs.append(p)
        return p

    def stop(self, p):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def close(self):
        for p in reversed(self.procs):
            self.stop(p)


def write_ini(directory, zoom, tile_port, extra=(), size=(1000, 800)):
    os.makedirs(directory, exist_ok=True)
    lines = ["[General]", "Zoom=%d" % zoom, "Lat=%f" % CENTRE_LAT, "Lon=%f" % CENTRE_LON,
             "WindowX=0", "WindowY=0", "WindowWidth=%d" % size[0], "WindowHeight=%d" % size[1],
             "stnWinX=1000", "stnWinY=0", "msgWinX=1000", "msgWinY=620",
             "TileServer0=127.0.0.1:%d" % tile_port, "TileServer1=127.0.0.1:%d" % tile_port,
             "CreateJPEG=1", "JPEGInterval=1",
             "JPEGFileName=%s" % os.path.join(directory, "snapshot.jpg"),
             "OnlySeq=0", "OnlyMine=0"] + list(extra)
    with open(os.path.join(directory, "VoZEDIDAZ.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")


def start_host(run, env, stations, rate, tag):
    env["VZ_REGION_NAME"] = "/vz-fullscale-%d-%s" % (os.getpid(), tag)
    env["VZ_KVN32_SOCKET"] = os.path.join(run.work, "kvn32-%s.sock" % tag)
    log = os.path.join(run.work, "host-%s.log" % tag)
    p = run.start([HOST, "--dir", env["VZ_HOSTDIR"], "--write-config",
                   "--max-stations", str(stations + 16), "--messages", "1000",
                   "--scenario", "bench", "--stations", str(stations), "--rate", str(rate),
                   "--seed", "1", "--lat", str(OWN_LAT), "--lon", str(OWN_LON)],
                  log, env=env)
    wait_for(lambda: "ready" in open(log).read() or p.poll() is not None, 120, "kvn32-host")
    if p.poll() is not None:
        raise RuntimeError("kvn32-host ended: " + open(log).read()[-400:])
    return p


class MachineSampler:
    """Every 50 ms, from /proc: each processor's busy and stolen time (the virtual machine's host
    running something else on it) and on which processor the X server and the host stand-in
    last ran, so that a slow tick can be read beside what the machine did meanwhile."""

    def __init__(self, pids):
        self.pids, self.samples, self.stop_ = pids, [], threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        try:  # this thread only (Linux): it gives way to the client wherever they meet
            os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), 19)
        except (AttributeError, OSError):
            pass
        while not self.stop_.is_set():
            cpus = {}
            try:
                with open("/proc/stat") as f:
                    for line in f:
                        if line.startswith("cpu") and line[3].isdigit():
                            v = [int(x) for x in line.split()[1:9]]
                            # user nice system idle iowait irq softirq steal, in 10 ms units
                            cpus[int(line.split()[0][3:])] = (v[0] + v[1] + v[2] + v[5] + v[6], v[7])
            except OSError:
                pass
            on = {}
            for name, pid in self.pids.items():
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        on[name] = int(f.read().rpartition(")")[2].split()[36])
                except (OSError, ValueError, IndexError):
                    pass
            self.samples.append((time.time() * 1000.0, cpus, on))
            self.stop_.wait(0.05)

    def stop(self):
        self.stop_.set()
        self.thread.join()

    def during(self, begin, end, cpus):
        """Over [begin, end] wall ms: the time stolen from the processors given and from all (ms),
        how many processors were busy on average, and who else ran on the processors given."""
        inside = [s for s in self.samples if begin - 50 <= s[0] <= end + 50]
        if len(inside) < 2:
            return {}
        a, b = inside[0], inside[-1]
        span = max(b[0] - a[0], 1.0)
        common = set(a[1]) & set(b[1])
        return {
            "steal_ms": 10.0 * sum(b[1][c][1] - a[1][c][1] for c in cpus if c in common),
            "steal_all_ms": 10.0 * sum(b[1][c][1] - a[1][c][1] for c in common),
            "busy_cpus": 10.0 * sum(b[1][c][0] - a[1][c][0] for c in common) / span,
            "beside": sorted({n for s in inside for n, c in s[2].items() if c in cpus}),
        }


def large_pages(pid, region_name):
    """How much of the client's memory the kernel gave it in 2 MB pages (smaps): the host's
    region (its shared object) and the client's own memory (the map's pixels, the labels)."""
    out = {"region_mb": 0.0, "region_huge_mb": 0.0, "anon_mb": 0.0, "anon_huge_mb": 0.0}
    try:
        with open("/proc/%d/smaps" % pid) as f:
            region = False
            for line in f:
                words = line.split()
                if not words:
                    continue
                if not words[0].endswith(":") or len(words) > 3 and "-" in words[0]:
                    region = region_name in line
                    continue
                kb = int(words[1]) / 1024.0 if len(words) > 1 and words[1].isdigit() else 0
                if region and words[0] == "Rss:":
                    out["region_mb"] += kb
                elif region and words[0] in ("ShmemPmdMapped:", "FilePmdMapped:"):
                    out["region_huge_mb"] += kb
                elif words[0] == "Anonymous:":
                    out["anon_mb"] += kb
                elif words[0] == "AnonHugePages:":
                    out["anon_huge_mb"] += kb
    except OSError:
        pass
    return out


SLOW_STEPS = ["alerts", "messages", "redraw", "repaint", "snapshot", "paint"]


def tick_reading(t, before, sampler):
    """One tick as the slow-tick table shows it: its steps, what the system did to the GUI
    thread (faults, switches, run time, the run queue, the rest of the wall time: sleeps on the
    X server and time stolen from the machine), the processors, and what ran since the tick
    before (other log lines, the snapshot's encode, new stations)."""
    total = t["total"] / 1000.0
    r = {"ms": total, "steps": {s: t.get(s, 0) / 1000.0 for s in SLOW_STEPS}}
    for k in ("minflt", "majflt", "nivcsw", "nvcsw", "redone", "windows"):
        r[k] = t.get(k)
    if "run" in t:
        r["run_ms"], r["runq_ms"] = t["run"] / 1000.0, t["runq"] / 1000.0
        r["off_ms"] = total - r["run_ms"] - r["runq_ms"]
    r["cpus"] = t.get("cpus", [])
    r["slices_ms"] = t.get("snapshot_slices", 0) / 1000.0
    r["before"] = ["%s %.0f" % (k, v.get("total", 0) / 1000.0) if "total" in v else k for k, v in before]
    if sampler and r["cpus"]:
        r.update(sampler.during(t["wall_ms"] - total, t["wall_ms"], r["cpus"]))
    return r


def slow_ticks(sequence, first, count, sampler):
    """The median tick and the three slowest of count ticks from tick number first (0 = the
    first tick of the log), each read with tick_reading."""
    ticks, before, seen = [], [], 0
    for kind, v in sequence:
        if kind != "tick" or "total" not in v:
            before.append((kind, v))
            continue
        if first <= seen < first + count:
            ticks.append((seen, v, before))
        before = []
        seen += 1
    if not ticks:
        return {}
    order = sorted(ticks, key=lambda x: x[1]["total"])
    median = order[len(order) // 2]
    out = {"median": dict(tick_reading(median[1], median[2], sampler), tick=median[0] - first + 1),
           "slowest": [dict(tick_reading(v, b, sampler), tick=n - first + 1) for n, v, b in order[::-1][:3]]}
    return out


def tick_figures(measured):
    """Tick statistics of the ticks given: the tick proper and the tick with its repaints; which
    tick is the slowest, and how many ticks are as slow as the p95 or slower (with 20 ticks or
    fewer the p95 is the slowest tick)."""
    totals = [(t["total"] - t.get("paint", 0)) / 1000.0 for t in measured]
    loops = [t["total"] / 1000.0 for t in measured]
    slowest = max(range(len(loops)), key=lambda i: loops[i]) if loops else -1
    return {
        "ticks": len(measured),
        "tick_median": statistics.median(totals) if totals else 0,
        "tick_p95": percentile(totals, 0.95),
        "tick_max": max(totals) if totals else 0,
        "loop_median": statistics.median(loops) if loops else 0,
        "loop_p95": percentile(loops, 0.95),
        "loop_max": loops[slowest] if loops else 0,
        "p95_rank": len(loops) - min(len(loops) - 1, int(len(loops) * 0.95)) if loops else 0,
        "slowest_tick": slowest + 1,  # 1 = the first of the ticks given
        "slowest_gap_ms": (measured[slowest]["wall_ms"] - measured[slowest - 1]["wall_ms"]
                           if slowest > 0 else None),
    }


def p95_reading(r):
    """What the p95 of these ticks is, in words: how many ticks it stands for and which tick was
    the slowest, so that a p95 that is one slow tick reads as such."""
    if not r.get("ticks"):
        return "no ticks"
    rank = r["p95_rank"]
    which = "the slowest tick" if rank == 1 else "the %s slowest tick" % {2: "2nd", 3: "3rd"}.get(
        rank, "%dth" % rank)
    gap = r.get("slowest_gap_ms")
    return "p95 of %d ticks = %s; slowest %.1f ms, tick %d of them%s" % (
        r["ticks"], which, r["loop_max"], r["slowest_tick"],
        " (%.0f ms after the tick before)" % gap if gap is not None else "")


def window_actions(p, cenv, args, tick_log, wait_ticks):
    """Real X input to the real window: zoom steps (keys "=" and "minus" with the pointer on the
    map), each timed from the key to the GUI thread idle with the map whole; then the ticks after
    them; then drags: 60 scroll changes (arrow keys, 10 to 16 ms apart) timed from the first key
    to the GUI thread idle again. The host keeps sending throughout."""
    gui, x, log = GuiThread(p.pid), XInput(cenv["DISPLAY"]), TickLog(tick_log)
    rng = random.Random(1)
    win = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid), "--name", "^VoZEDIDAZ Version"],
                         env=cenv, capture_output=True, text=True).stdout.split()
    if not win:
        raise RuntimeError("the client's main window was not found")
    px, py = args.zoom_at or (args.size[0] // 2, args.size[1] // 2)
    x.move(px, py)
    subprocess.run(["xdotool", "windowfocus", "--sync", win[0]], env=cenv, check=True)
    gui.wait_idle()
    out = {"zoom_step_ms": [], "zoom_not_whole": 0, "zoom_steps": [], "drag_ms": [], "drag_gap_ms": []}

    def next_tick_after(wall):
        """The first tick logged after wall (ms); waits for it."""
        found = []

        def logged():
            found[:] = [t for t in log.ticks() if t["wall_ms"] > wall]
            return bool(found)

        wait_for(logged, 60, "a tick")
        return found[0]

    for k in range(args.zooms):
        for key in ("equal", "minus"):
            time.sleep(rng.uniform(0.1, 0.9))  # anywhere between two ticks
            sent = x.key(key)
            idle = gui.wait_idle()
            done = idle
            tick = next_tick_after(idle)
            if not is_full(tick):
                # Not whole when it went idle: the step ends with the first tick that finds the
                # map whole, and the GUI thread idle after it.
                out["zoom_not_whole"] += 1
                while not is_full(tick):
                    tick = next_tick_after(tick["wall_ms"])
                done = max(gui.wait_idle(), tick["wall_ms"])
            out["zoom_step_ms"].append(done - sent)
            # Each step's key, when it was sent and when the thread went idle (wall ms), to be
            # read beside the tick log's lines (--keep).
            step = {"key": key, "sent": sent, "idle": idle, "done": done}
            step["parts"] = step_parts(step, log_lines(tick_log, "zoom"), parse_log(tick_log)[1])
            out["zoom_steps"].append(step)
    at = len(parse_log(tick_log)[1])
    # The GUI thread's processor time a second over these ticks: it counts what a tick leaves
    # to the event loop after it too (a view's delayed layout and repaint), which no tick line
    # times, so it compares trees that do the same work at different moments.
    begin_wall, begin_run = time.time(), gui.sample()[1]
    wait_ticks(at + args.ticks + 1)
    out["gui_busy_ms_per_s"] = (gui.sample()[1] - begin_run) / 1e6 / (time.time() - begin_wall)
    out["after_zooms"] = tick_figures(parse_log(tick_log)[1][at + 1:at + 1 + args.ticks])
    out["after_zooms_first"] = at + 1
    for round_ in range(args.drags):
        next_tick_after(time.time() * 1000.0)
        time.sleep(rng.uniform(0.05, 0.4))
        keys = ["Right"] * (args.scroll // 2) + ["Left"] * (args.scroll - args.scroll // 2)
        if round_ % 2:
            keys = ["Down"] * (args.scroll // 2) + ["Up"] * (args.scroll - args.scroll // 2)
        sent = []
        for i, key in enumerate(keys):
            if sent:
                gap = rng.uniform(10.0, 16.0)
                while time.time() * 1000.0 < sent[-1] + gap:
                    time.sleep(0.0005)
            sent.append(x.key(key))
        idle = gui.wait_idle()
        out["drag_ms"].append(idle - sent[0])
        out["drag_gap_ms"].append((sent[-1] - sent[0]) / (len(sent) - 1))
    return out


def client_case(run, env, args, stations, rate, tag, host_pid):
    """The real client: tick log, memory, time to a full map; with --window also zoom steps,
    the ticks after them and drags, made with real X input."""
    directory = os.path.join(run.work, "client-" + tag)
    write_ini(directory, args.zoom, args.tile_port, size=args.size)
    tick_log = os.path.join(directory, "ticks.log")
    cenv = dict(env, VZ_TICK_LOG=tick_log, VZ_OPEN_WINDOWS=args.windows)
    others = {"host": host_pid}
    if getattr(args, "xvfb_pid", None):
        others["X server"] = args.xvfb_pid
    sampler = MachineSampler(others)
    launched = time.time() * 1000.0
    p = run.start([CLIENT], os.path.join(directory, "client.log"), cwd=directory, env=cenv)
    peak = {}
    log = TickLog(tick_log)

    def wait_ticks(wanted):
        def enough():
            if p.poll() is not None:
                raise RuntimeError("the client ended: " + open(os.path.join(directory, "client.log")).read()[-400:])
            peak.update(proc_status(p.pid))
            return len(log.ticks()) >= wanted

        # Ticks come a second apart: a look every quarter of a second is enough.
        wait_for(enough, args.ticks * 4 + 120, "%d ticks" % wanted, every=0.25)

    wait_ticks(args.ticks + 1)
    region = env["VZ_REGION_NAME"].lstrip("/")
    pages_at_ticks = large_pages(p.pid, region)
    actions = window_actions(p, cenv, args, tick_log, wait_ticks) if args.window else {}
    status = proc_status(p.pid)
    pages_at_end = large_pages(p.pid, region)
    run.stop(p)
    sampler.stop()
    start, ticks = parse_log(tick_log)
    full_at = None
    for v in ([start] if start else []) + ticks:
        if is_full(v):
            full_at = v["wall_ms"] - launched
            break
    measured = ticks[1:args.ticks + 1]  # the first tick fills a new table of every station once
    shares = {}
    all_us = sum(t["total"] for t in measured) or 1
    for s in STEPS:
        shares[s] = 100.0 * sum(t.get(s, 0) for t in measured) / all_us
    steps_median = {s: statistics.median([t.get(s, 0) / 1000.0 for t in measured]) for s in STEPS}
    first = ticks[0] if ticks else {}
    whole = [i for i, t in enumerate(ticks) if is_full(t)]
    out = tick_figures(measured)
    out.update({
        "first_tick": first.get("total", 0) / 1000.0,
        "shares": shares,
        "steps_median": steps_median,
        "vmhwm_mb": status.get("VmHWM", peak.get("VmHWM", 0)),
        "rss_anon_mb": status.get("RssAnon", 0),
        "rss_shmem_mb": status.get("RssShmem", 0),
        "full_map_ms": full_at,
        "first_whole_tick": whole[0] if whole else None,  # 0 = the first tick
        "pages_passes": pages_passes(tick_log, ticks),
        "stations_seen": ticks[-1]["records"] if ticks else 0,
        "large_pages": pages_at_ticks,
        "large_pages_end": pages_at_end,
    })
    out.update(actions)
    sequence = log_sequence(tick_log)
    out["slow_ticks"] = slow_ticks(sequence, 1, args.ticks, sampler)
    if "after_zooms_first" in out:
        out["after_zooms"]["slow_ticks"] = slow_ticks(sequence, out["after_zooms_first"], args.ticks, sampler)
    return out


def inproc_case(run, env, args, rate, tag):
    """Zoom steps, a scroll burst and the floors, in fullscale_client."""
    directory = os.path.join(run.work, "inproc-" + tag)
    write_ini(directory, args.zoom, args.tile_port, size=args.size)
    cenv = dict(env, VZ_OPEN_WINDOWS=args.windows)
    log = os.path.join(directory, "inproc.log")
    p = run.start([INPROC, "--zooms", str(args.zooms), "--scroll", str(args.scroll),
                   "--rate", str(rate)], log, cwd=directory, env=cenv)
    try:
        p.wait(600)
    except subprocess.TimeoutExpired:
        run.stop(p)
        raise RuntimeError("fullscale_client did not finish")
    out = {}
    for line in open(log):
        if line.startswith("result "):
            for w in line.split()[1:]:
                k, _, v = w.partition("=")
                out[k] = [float(x) for x in v.split(",")] if "," in v else float(v or 0)
    if p.returncode != 0:
        raise RuntimeError("fullscale_client failed: " + open(log).read()[-400:])

    def listed(k):
        v = out.get(k, [])
        return v if isinstance(v, list) else [v]

    zoom = listed("zoom_ms")
    zoom_paint = listed("zoom_paint_ms")
    scroll = listed("scroll_ms")
    out["zoom_median"] = statistics.median(zoom) if zoom else 0
    out["zoom_max"] = max(zoom) if zoom else 0
    out["zoom_paint_median"] = statistics.median(zoom_paint) if zoom_paint else 0
    out["zoom_paint_max"] = max(zoom_paint) if zoom_paint else 0
    out["zoom_limit_median"] = statistics.median(listed("zoom_limit_ms") or [0])
    cold = listed("zoom_cold_ms")
    out["zoom_cold_median"] = statistics.median(cold) if cold else 0
    out["zoom_cold_max"] = max(cold) if cold else 0
    out["scroll_total"] = sum(scroll)
    out["scroll_median"] = statistics.median(scroll) if scroll else 0
    out["scroll_max"] = max(scroll) if scroll else 0
    out["scroll_count"] = len(scroll)
    drag = listed("drag_ms")
    out["drag_total"] = sum(drag)  # both ways: all the changes
    return out


def warm_up(run, env, args):
    """Fills the tile cache for the view and the zoom levels next to it."""
    host = start_host(run, env, 100, 10, "warm")
    directory = os.path.join(run.work, "warm")
    write_ini(directory, args.zoom, args.tile_port)
    log = os.path.join(directory, "inproc.log")
    p = run.start([INPROC, "--zooms", "1", "--scroll", "60", "--rate", "10", "--timeout", "300"],
                  log, cwd=directory, env=env)
    p.wait(900)
    run.stop(host)


def fmt(v, digits=1):
    return "-" if v is None else ("%.*f" % (digits, v))


def report(cases, args):
    print("| stations | pkt/s | tick median ms | tick p95 ms | tick max ms | tick+repaint p95 ms |"
          " zoom step with repaint ms (median / max) | zoom step, no tile in memory ms (median / max) |"
          " zoom floor ms | drag of %d changes 10-16 ms apart, wall ms (change median, max) |"
          " peak memory MB | full map ms | decode floor ms |" % args.scroll)
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for c in cases:
        r, z = c["client"], c.get("inproc", {})
        print("| %d | %d | %s | %s | %s | %s | %s / %s | %s / %s | %s | %s (%s, %s) | %s | %s | %s |" % (
            c["stations"], c["rate"], fmt(r["tick_median"]), fmt(r["tick_p95"]), fmt(r["tick_max"]),
            fmt(r["loop_p95"]), fmt(z.get("zoom_paint_median")), fmt(z.get("zoom_paint_max")),
            fmt(z.get("zoom_cold_median")), fmt(z.get("zoom_cold_max")),
            fmt(z.get("zoom_limit_median")), fmt(z.get("drag_total")), fmt(z.get("scroll_median")),
            fmt(z.get("scroll_max")), fmt(r["vmhwm_mb"], 0), fmt(r["full_map_ms"], 0),
            fmt(z.get("decode_ms"))))
    print()
    for c in cases:
        if not args.window:
            print("%d stations, tick+repaint: %s" % (c["stations"], p95_reading(c["client"])))
        first = (c["client"].get("pages_passes") or [None])[0]
        if first:
            print("%d stations: the region in large pages from tick %d (0 = the first tick; the"
                  " bench counts from tick 1): its first pass took %.0f ms in %d steps"
                  % (c["stations"], first["after_ticks"], first["ms"], first["steps"]))
    print()
    print("Step shares of the tick with its repaints (% of all that time) and step medians (ms);"
          " redraw includes the station list refresh; snapshot_slices is the snapshot's encode"
          " in turns of the event loop after the tick, outside it:")
    print("| stations | pkt/s | " + " | ".join(STEPS) + " |")
    print("|---|---|" + "---|" * len(STEPS))
    for c in cases:
        r = c["client"]
        print("| %d | %d | " % (c["stations"], c["rate"]) + " | ".join(
            "%.0f%% (%.2f)" % (r["shares"][s], r["steps_median"][s]) for s in STEPS) + " |")
    print()
    print("Floors and memory detail:")
    print("| stations | pkt/s | labels drawn | copy all labels ms | copy R labels ms | walk records ms |"
          " zoom slot alone ms (median) | first tick ms | RssAnon MB | RssShmem MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for c in cases:
        r, z = c["client"], c.get("inproc", {})
        print("| %d | %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            c["stations"], c["rate"], fmt(z.get("labels_drawn"), 0), fmt(z.get("copy_all_ms"), 2),
            fmt(z.get("copy_rate_ms"), 3), fmt(z.get("walk_ms"), 2), fmt(z.get("zoom_median")),
            fmt(r["first_tick"]), fmt(r["rss_anon_mb"], 0), fmt(r["rss_shmem_mb"], 0)))
    print()
    print("Parts of a zoom step, each alone (fullscale_client, ms):")
    print("| stations | pkt/s | compose 64 tiles | redraw all stations (with list refresh) | station list refresh |"
          " messages refresh | snapshot |")
    print("|---|---|---|---|---|---|---|")
    for c in cases:
        z = c.get("inproc", {})
        print("| %d | %d | %s | %s | %s | %s | %s |" % (
            c["stations"], c["rate"], fmt(z.get("part_compose_ms")), fmt(z.get("part_redraw_all_ms")),
            fmt(z.get("part_station_table_ms")), fmt(z.get("part_messages_ms")),
            fmt(z.get("part_snapshot_ms"))))
    print()
    slow_tick_report(cases)
    if args.window:
        window_report(cases, args)


def slow_tick_report(cases):
    print("The median tick and the three slowest (tick+repaint, ms), before the zooms and after:"
          " steps; the GUI thread's minor faults, involuntary and voluntary switches; its run time,"
          " its wait for a processor (runq) and the rest of the tick (off: asleep on the X server, or"
          " the processor taken from the machine); its processors; time stolen from them and from all"
          " (the virtual machine's host); processors busy on average; the X server or host stand-in"
          " on the same processor; what ran since the tick before (log lines with their ms; the"
          " snapshot's encode):")
    print("| stations | series | tick | ms | alerts | messages | redraw (repaint) | paint (windows) |"
          " minflt | nivcsw / nvcsw | run / runq / off | cpus | steal own / all ms | busy cpus |"
          " beside | before it |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for c in cases:
        r = c["client"]
        for series, slow in (("before", r.get("slow_ticks")), ("after", r.get("after_zooms", {}).get("slow_ticks"))):
            if not slow:
                continue
            for label, t in [("median", slow["median"])] + [("slow %d" % (i + 1), t) for i, t in enumerate(slow["slowest"])]:
                q = t["steps"]
                print("| %d | %s %s | %d | %.1f | %.1f | %.1f | %.1f (%.1f) | %.1f (%s) | %s | %s / %s | %s / %s / %s |"
                      " %s | %s / %s | %s | %s | %s |" % (
                          c["stations"], series, label, t["tick"], t["ms"], q["alerts"], q["messages"],
                          q["redraw"], q["repaint"], q["paint"], t.get("windows"), t.get("minflt"),
                          t.get("nivcsw"), t.get("nvcsw"), fmt(t.get("run_ms")), fmt(t.get("runq_ms")),
                          fmt(t.get("off_ms")), ">".join(str(x) for x in t["cpus"]) or "-",
                          fmt(t.get("steal_ms"), 0), fmt(t.get("steal_all_ms"), 0), fmt(t.get("busy_cpus")),
                          ",".join(t.get("beside", [])) or "-",
                          ", ".join(t["before"] + (["slices %.1f" % t["slices_ms"]] if t["slices_ms"] else [])) or "-"))
    print()
    for c in cases:
        for when, key in (("at the ticks before the zooms", "large_pages"), ("at the end", "large_pages_end")):
            lp = c["client"].get(key)
            if lp:
                print("%d stations, %s: the region %.0f of %.0f MB in 2 MB pages; the client's own"
                      " memory %.0f of %.0f MB" % (c["stations"], when, lp["region_huge_mb"], lp["region_mb"],
                                                   lp["anon_huge_mb"], lp["anon_mb"]))
    print()


def window_report(cases, args):
    print("Real window, real X input (XTEST): ticks before any zoom and after %d zoom steps, each step"
          " from its key to the GUI thread idle with the map whole; drags of %d scroll changes (arrow"
          " keys) from the first key to the GUI thread idle; floors of the same run (fullscale_client):"
          % (2 * args.zooms, args.scroll))
    print("| stations | pkt/s | tick+repaint median / p95 ms | after zooms: median / p95 ms |"
          " zoom step ms median / max (not whole at idle) | %d changes to idle ms median / max"
          " (key gap ms) | peak RSS MB | walk records ms | copy all labels ms | decode 64 tiles ms |"
          % args.scroll)
    print("|---|---|---|---|---|---|---|---|---|---|")
    for c in cases:
        r, z = c["client"], c.get("inproc", {})
        a = r.get("after_zooms", {})
        zoom, drag = r.get("zoom_step_ms", []), r.get("drag_ms", [])
        print("| %d | %d | %s / %s | %s / %s | %s / %s (%d) | %s / %s (%s) | %s | %s | %s | %s |" % (
            c["stations"], c["rate"], fmt(r["loop_median"]), fmt(r["loop_p95"]),
            fmt(a.get("loop_median")), fmt(a.get("loop_p95")),
            fmt(statistics.median(zoom) if zoom else None, 0), fmt(max(zoom) if zoom else None, 0),
            r.get("zoom_not_whole", 0),
            fmt(statistics.median(drag) if drag else None, 0), fmt(max(drag) if drag else None, 0),
            fmt(statistics.mean(r["drag_gap_ms"]) if drag else None),
            fmt(r["vmhwm_mb"], 0), fmt(z.get("walk_ms"), 2), fmt(z.get("copy_all_ms"), 2),
            fmt(z.get("decode_ms"))))
    print()
    for c in cases:
        r = c["client"]
        whole = r.get("first_whole_tick")
        print("%d stations, tick+repaint before the zooms (the ticks after the first; the map"
              " whole %s): %s" % (c["stations"], "from the first tick" if whole == 0 else
                                  "never" if whole is None else "from tick %d" % whole,
                                  p95_reading(r)))
        if r.get("after_zooms"):
            print("%d stations, tick+repaint after the zooms: %s" % (c["stations"],
                                                                    p95_reading(r["after_zooms"])))
    print()
    for c in cases:
        busy = c["client"].get("gui_busy_ms_per_s")
        if busy is not None:
            print("%d stations: GUI thread busy %.1f ms a second over the ticks after the zooms"
                  % (c["stations"], busy))
    print()
    print("Each zoom step, ms: from its key to idle; the slot (compose: files read and decoded, of"
          " that the decode of N new tiles; the overlay's pass; the station list; the centre; the"
          " repaints); ticks that ran inside the step; the rest (the key's way in, X waits, load):")
    print("| stations | step | to level | to idle | key to slot | slot | compose | load (decode, N) |"
          " overlay | list | centre | paint | ticks inside | rest |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for c in cases:
        for i, step in enumerate(c["client"].get("zoom_steps", [])):
            q = step.get("parts", {})
            print("| %d | %d %s | %s | %.0f | %s | %s | %s | %s (%s, %s) | %s | %s | %s | %s | %s | %.0f |" % (
                c["stations"], i + 1, step["key"], q.get("zoom_level", "-"), q["to_idle"],
                fmt(q.get("slot_begin")), fmt(q.get("total")), fmt(q.get("compose")),
                fmt(q.get("load")), fmt(q.get("decode")), q.get("decoded", "-"),
                fmt(q.get("overlay")), fmt(q.get("table")), fmt(q.get("centre")), fmt(q.get("paint")),
                "%d (%.1f)" % (q["ticks_inside"], q["tick_ms"]) if q["ticks_inside"] else "0",
                q["rest"]))
    print()

    def verdict(ok):
        return "met" if ok else "NOT met"

    for c in cases:
        r, n = c["client"], c["stations"]
        zoom, drag = r.get("zoom_step_ms", []), r.get("drag_ms", [])
        after = r.get("after_zooms", {})
        p95 = max(r["loop_p95"], after.get("loop_p95", 0))
        median = max(r["loop_median"], after.get("loop_median", 0))
        if n == 50000 and c["rate"] >= 100:
            print("target 50,000 x %d: tick+repaint median %.1f ms (< 16), p95 %.1f ms (< 30), "
                  "worse of before and after the zooms: %s" % (c["rate"], median, p95,
                                                             verdict(median < 16 and p95 < 30)))
            print("target 50,000: peak memory %.0f MB (< %.0f): %s" % (
                r["vmhwm_mb"], MEMORY_MB, verdict(r["vmhwm_mb"] < MEMORY_MB)))
        if n == 100000:
            print("target 100,000: tick+repaint p95 %.1f ms (< 50): %s" % (p95, verdict(p95 < 50)))
        if zoom:
            goal = {10000: ("max", max(zoom), 100.0), 50000: ("median", statistics.median(zoom), 200.0),
                    100000: ("max", max(zoom), 300.0)}.get(n)
            if goal:
                print("target %d: zoom step %s %.0f ms (< %.0f): %s" % (
                    n, goal[0], goal[1], goal[2], verdict(goal[1] < goal[2])))
        if drag and n in (10000, 50000):
            limit = 1000.0 if n == 10000 else 2000.0
            print("target %d: %d scroll changes to idle %.0f ms at the worst (< %.0f): %s" % (
                n, args.scroll, max(drag), limit, verdict(max(drag) < limit)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--stations", default="1000,10000,50000")
    ap.add_argument("--rates", default="10,100")
    ap.add_argument("--ticks", type=int, default=40)
    ap.add_argument("--zoom", type=int, default=5)
    ap.add_argument("--zooms", type=int, default=5, help="zoom in/out pairs timed")
    ap.add_argument("--scroll", type=int, default=60, help="scroll changes in the burst")
    ap.add_argument("--window", action="store_true", help="a real X window under Xvfb")
    ap.add_argument("--windows", default="stations,messages",
                    help="windows open besides the map (VZ_OPEN_WINDOWS); empty for none")
    ap.add_argument("--size", default="1000x800", help="the main window's size, WxH")
    ap.add_argument("--zoom-at", default="",
                    help="with --window: X,Y of the screen where the pointer stands for the zoom "
                         "steps (default: the middle of the window)")
    ap.add_argument("--drags", type=int, default=3,
                    help="with --window: drags of --scroll changes timed to idle")
    ap.add_argument("--no-inproc", action="store_true", help="only the real client")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    ap.add_argument("--smoke", action="store_true")
    ap.add_argument("--json", help="also write the figures to this file")
    args = ap.parse_args()
    if args.smoke:
        args.stations, args.rates, args.ticks = "200", "10", 3
        args.zooms, args.drags, args.scroll = 1, 1, 10  # with --window: one of each
    args.size = tuple(int(v) for v in args.size.split("x"))
    args.zoom_at = tuple(int(v) for v in args.zoom_at.split(",")) if args.zoom_at else ()
    if args.zoom_at and not args.window:
        ap.error("--zoom-at needs --window")

    mapdata = os.environ.get("VZ_MAPDATA", os.path.expanduser("~/.cache/vozedidaz/mapdata"))
    if not os.path.exists(os.path.join(mapdata, ".complete")):
        print("SKIP: no map data in %s (tools/fetch-map-data fetches it)" % mapdata)
        return 77
    if args.window and not (shutil.which("Xvfb") and shutil.which("xdotool")):
        print("SKIP: --window needs Xvfb and xdotool (tools/install-deps installs them)")
        return 77
    for exe in (CLIENT, HOST, TILESERVER, INPROC):
        if not os.access(exe, os.X_OK):
            print("missing %s" % exe, file=sys.stderr)
            return 2

    cache = os.path.expanduser("~/.cache/vozedidaz/bench-fullscale")
    if args.smoke:
        cache = tempfile.mkdtemp(prefix="vz-fullscale-smoke-cache.")
    work = tempfile.mkdtemp(prefix="vz-fullscale.")
    run = Run(work, args.keep)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               VZ_HOSTDIR=os.path.join(cache, "host"), ASAN_OPTIONS="detect_leaks=0")
    os.makedirs(env["VZ_HOSTDIR"], exist_ok=True)
    cases = []
    try:
        if args.window:
            fd_r, fd_w = os.pipe()
            args.xvfb_pid = run.start(["Xvfb", "-displayfd", str(fd_w), "-screen", "0", "1920x1200x24",
                                       "-nolisten", "tcp"], os.path.join(work, "xvfb.log"), pass_fds=(fd_w,)).pid
            os.close(fd_w)
            env["DISPLAY"] = ":" + os.read(fd_r, 64).decode().strip()
            env.pop("QT_QPA_PLATFORM", None)
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        args.tile_port = free_port()
        os.makedirs(os.path.join(cache, "tiles"), exist_ok=True)
        run.start([TILESERVER, "--port", str(args.tile_port), "--data", mapdata,
                   "--cache", os.path.join(cache, "tiles")], os.path.join(work, "tileserver.log"))

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", args.tile_port)) == 0

        wait_for(listening, 120, "the tile server")
        if not args.smoke and not args.no_inproc:
            warm_up(run, env, args)
        for n in [int(x) for x in args.stations.split(",")]:
            for r in [int(x) for x in args.rates.split(",")]:
                tag = "%d-%d" % (n, r)
                host = start_host(run, env, n, r, tag)
                case = {"stations": n, "rate": r}
                case["client"] = client_case(run, env, args, n, r, tag, host.pid)
                if not args.smoke and not args.no_inproc:
                    case["inproc"] = inproc_case(run, env, args, r, tag)
                run.stop(host)
                cases.append(case)
                print("# %s done" % tag, file=sys.stderr, flush=True)
    finally:
        run.close()
        if not args.keep:
            subprocess.call(["rm", "-rf", work])
            if args.smoke:
                subprocess.call(["rm", "-rf", cache])
        else:
            print("work directory kept: " + work, file=sys.stderr)
    report(cases, args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(cases, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
