#!/usr/bin/env python3
"""pair_tables: the real-window figures of bench_fullscale --window --json runs side by side.

  pair_tables.py NAME=FILE.json [NAME=FILE.json ...]

Prints one Markdown table of the user's figures (tick with its repaint before and after the
zoom steps, zoom step to idle, 60 scroll changes to idle, peak memory) with the floors measured
in the same run, a row per station count and run, and a second table of the in-process figures
of fullscale_client from the same runs.
"""
import json
import statistics
import sys


def fmt(v, digits=0):
    return "-" if v is None else "%.*f" % (digits, v)


def median(v):
    return statistics.median(v) if v else None


def main():
    runs = []
    for arg in sys.argv[1:]:
        name, _, path = arg.partition("=")
        with open(path) as f:
            runs.append((name, json.load(f)))
    rows = sorted(((c["stations"], i, name, c) for i, (name, cases) in enumerate(runs) for c in cases),
                  key=lambda r: (r[0], r[1]))
    print("| stations | tree | tick+repaint median / p95 ms | after zooms: median / p95 ms |"
          " zoom step to idle ms: median / max | 60 scroll changes to idle ms: median / max |"
          " peak RSS MB | floors ms: walk records / copy labels / decode 64 tiles |")
    print("|---|---|---|---|---|---|---|---|")
    for n, _, name, c in rows:
        r, z = c["client"], c.get("inproc", {})
        a = r.get("after_zooms", {})
        zoom, drag = r.get("zoom_step_ms", []), r.get("drag_ms", [])
        late = r.get("zoom_not_whole", 0)
        print("| %s | %s | %s / %s | %s / %s | %s / %s%s | %s / %s | %s | %s / %s / %s |" % (
            "{:,}".format(n), name, fmt(r["loop_median"], 1), fmt(r["loop_p95"], 1),
            fmt(a.get("loop_median"), 1), fmt(a.get("loop_p95"), 1),
            fmt(median(zoom)), fmt(max(zoom) if zoom else None), " (%d not whole)" % late if late else "",
            fmt(median(drag)), fmt(max(drag) if drag else None), fmt(r["vmhwm_mb"]),
            fmt(z.get("walk_ms"), 1), fmt(z.get("copy_all_ms"), 1), fmt(z.get("decode_ms"), 1)))
    print()
    print("| stations | tree | zoom step + repaint ms: median / max | zoom step, no tile in memory ms:"
          " median / max | zoom floor ms | 60 scroll changes 10-16 ms apart, wall ms |"
          " full overlay pass with list ms | labels drawn |")
    print("|---|---|---|---|---|---|---|---|")
    for n, _, name, c in rows:
        z = c.get("inproc", {})
        print("| %s | %s | %s / %s | %s / %s | %s | %s | %s | %s |" % (
            "{:,}".format(n), name, fmt(z.get("zoom_paint_median")), fmt(z.get("zoom_paint_max")),
            fmt(z.get("zoom_cold_median")), fmt(z.get("zoom_cold_max")), fmt(z.get("zoom_limit_median")),
            fmt(z.get("drag_total")), fmt(z.get("part_redraw_all_ms")), fmt(z.get("labels_drawn"))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
