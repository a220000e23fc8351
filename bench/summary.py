#!/usr/bin/env python3
"""Prints the performance table of `make bench` from the result files in one folder:
Google Benchmark JSON files (NAME.json, written by scripts/run-bench) and compare.json
(bench/compare.sh).  Medians of the side-by-side samples; ratios are Folvane / Flameshot
(below 1 means Folvane is faster or leaner).

    summary.py RESULTS_FOLDER
"""
import json
import os
import statistics
import sys

folder = sys.argv[1]


def load(name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def gbench(name):
    data = load(name + ".json")
    if not data:
        return {}
    out = {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        out[b["name"]] = b
    return out


def ms(b, key="cpu_time"):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b[key] * scale


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def fmt(x, digits=1):
    if x is None or x != x:
        return "-"
    return "%.*f" % (digits, x)


def ratio(a, b):
    if a is None or b is None or a != a or b != b or b == 0:
        return "-"
    return "%.2f" % (a / b)


def table(title, header, rows):
    print()
    print(title)
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "  " + "  ".join(str(c).ljust(w) if i == 0 else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
    print(line(header))
    print("  " + "  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))


compare = load("compare.json") or {}

# 1. Whole-process capture -------------------------------------------------------------------
rows = []
for size, res in compare.items():
    base = res.get("capture/flameshot", {})
    for name in ("folvane", "flameshot", "xwd+zlib", "folvane-tray", "flameshot-tray"):
        r = res.get("capture/" + name)
        if not r:
            if not name.endswith("-tray"):
                rows.append([size, name, "not measured", "", "", "", "", "", ""])
            continue
        rows.append([size, name, fmt(med(r["wall_ms"]), 0), fmt(med(r["cpu_ms"]), 0), fmt(med(r.get("server_cpu_ms", [])), 0),
                     fmt(med(r["peak_rss_MB"])), fmt(med(r["file_MB"]), 2),
                     ratio(med(r["wall_ms"]), med(base.get("wall_ms", []))),
                     ratio(med(r["cpu_ms"]) + med(r.get("server_cpu_ms", [0])),
                           med(base.get("cpu_ms", [])) + med(base.get("server_cpu_ms", [])))])
table("1. Full-screen capture to a PNG file, whole process (medians; ratios against flameshot alone;"
      " -tray: with both tray programs running)",
      ["screen", "program", "wall ms", "cpu ms", "X cpu ms", "peak RSS MB", "file MB", "wall ratio", "cpu+X ratio"], rows)

# 2-4. Tray processes ------------------------------------------------------------------------
rows = []
for size, res in compare.items():
    f, s = res.get("overlay/folvane", {}), res.get("overlay/flameshot", {})
    rows.append([size, "hotkey to overlay mapped, ms", fmt(med(f.get("to_map_ms", [])), 0),
                 fmt(med(s.get("to_map_ms", [])), 0), ratio(med(f.get("to_map_ms", [])), med(s.get("to_map_ms", [])))])
    rows.append([size, "hotkey to dimmed pixels at the X server, ms", fmt(med(f.get("to_dimmed_ms", [])), 0),
                 fmt(med(s.get("to_dimmed_ms", [])), 0),
                 ratio(med(f.get("to_dimmed_ms", [])), med(s.get("to_dimmed_ms", [])))])
    f1, s1 = res.get("overlay/folvane-first", {}), res.get("overlay/flameshot-first", {})
    rows.append([size, "first overlay after start: to dimmed pixels, ms", fmt(med(f1.get("to_dimmed_ms", [])), 0),
                 fmt(med(s1.get("to_dimmed_ms", [])), 0),
                 ratio(med(f1.get("to_dimmed_ms", [])), med(s1.get("to_dimmed_ms", [])))])
    c = res.get("overlay/folvane-cli")
    if c:
        rows.append([size, "`folvane region` to overlay mapped, ms", fmt(med(c["to_map_ms"]), 0),
                     fmt(med(s.get("to_map_ms", [])), 0), ratio(med(c["to_map_ms"]), med(s.get("to_map_ms", [])))])
        rows.append([size, "`folvane region` to dimmed pixels, ms", fmt(med(c.get("to_dimmed_ms", [])), 0),
                     fmt(med(s.get("to_dimmed_ms", [])), 0),
                     ratio(med(c.get("to_dimmed_ms", [])), med(s.get("to_dimmed_ms", [])))])
    fi, si = res.get("idle/folvane", {}), res.get("idle/flameshot", {})
    rows.append([size, "idle tray RSS, MB", fmt(med(fi.get("rss_MB", []))), fmt(med(si.get("rss_MB", []))),
                 ratio(med(fi.get("rss_MB", [])), med(si.get("rss_MB", [])))])
    rows.append([size, "idle tray private memory after start-up (cold), MB", fmt(med(fi.get("private_MB", []))),
                 fmt(med(si.get("private_MB", []))), ratio(med(fi.get("private_MB", [])), med(si.get("private_MB", [])))])
    fw, sw = res.get("idle-warm/folvane", {}), res.get("idle-warm/flameshot", {})
    rows.append([size, "idle RSS after captures (warm; kept buffers are shared memory), MB",
                 fmt(med(fw.get("rss_MB", []))), fmt(med(sw.get("rss_MB", []))),
                 ratio(med(fw.get("rss_MB", [])), med(sw.get("rss_MB", [])))])
    rows.append([size, "idle private memory after captures (warm), MB", fmt(med(fw.get("private_MB", []))),
                 fmt(med(sw.get("private_MB", []))), ratio(med(fw.get("private_MB", [])), med(sw.get("private_MB", [])))])
    rows.append([size, "RSS with the overlay open, MB", fmt(med(f.get("rss_open_MB", []))),
                 fmt(med(s.get("rss_open_MB", []))), ratio(med(f.get("rss_open_MB", [])), med(s.get("rss_open_MB", [])))])
    rows.append([size, "peak RSS of the overlay's process, MB", fmt(max(f.get("peak_MB", [float("nan")]))),
                 fmt(max(s.get("peak_MB", [float("nan")]))),
                 ratio(max(f.get("peak_MB", [float("nan")])), max(s.get("peak_MB", [float("nan")])))])
table("2-4. Overlay and tray (folvane: XTest Ctrl+Alt+5 and `folvane region`; flameshot: `flameshot gui`)",
      ["screen", "figure", "folvane", "flameshot", "ratio"], rows)

# 5. PNG encoding ----------------------------------------------------------------------------
png = gbench("bench_png")
rows = []
for key, b in png.items():
    if not key.startswith("BM_EncodePng/"):
        continue
    parts = dict(p.split(":") for p in key.split("/")[1:] if ":" in p)
    picture = "1920x1080" if parts.get("picture") == "0" else "5120x2880"
    level = int(b.get("zlib_level", -1))
    rows.append([picture, parts.get("quality"), "default (6)" if level < 0 else str(level), fmt(ms(b), 0),
                 fmt(b.get("size_MB"), 3), fmt(b.get("size_vs_default"), 3)])
rows.sort(key=lambda r: (r[0], -int(r[1])))
for key, b in png.items():
    if key.startswith("BM_CanvasRenderToBytes/"):
        parts = dict(p.split(":") for p in key.split("/")[1:] if ":" in p)
        picture = "1920x1080" if parts.get("picture") == "0" else "5120x2880"
        rows.append([picture, parts.get("quality"), "render_to_bytes", fmt(ms(b), 0), fmt(b.get("size_MB"), 3), ""])
table("5. PNG encoding of the flattened image (cpu ms; uploads use quality 85 = level 1, saved files the default)",
      ["picture", "quality", "zlib level", "cpu ms", "MB", "size vs default"], rows)

# Grab and overlay ---------------------------------------------------------------------------
rows = []
for size in ("1920x1080", "5120x2880"):
    cap = gbench("bench_capture-" + size)
    for key, label in (("BM_CaptureScreen/real_time", "capture_screen()"),
                       ("BM_GrabToImage", "grab to QImage"),
                       ("BM_OverlayConstruct", "overlay construction"),
                       ("BM_GrabToOverlayShown/real_time", "grab + overlay shown")):
        b = cap.get(key)
        if b:
            rows.append([size, label, fmt(ms(b, "real_time")), fmt(ms(b))])
sel = gbench("bench_region_selector")
for key, b in sel.items():
    rows.append([key.split("/", 1)[-1], "region selector " + key.split("/")[0], fmt(ms(b, "real_time"), 2), fmt(ms(b), 2)])
cap = gbench("bench_capture-1920x1080")
for key, label in (("BM_DimPainter", "dimmed picture 5120x2880: copy + painter fill"),):
    if key in cap:
        rows.append(["1 screen", label, fmt(ms(cap[key], "real_time")), fmt(ms(cap[key]))])
if "BM_ComposeTwoScreens" in cap:
    b = cap["BM_ComposeTwoScreens"]
    rows.append(["2 screens", "compose 2560x1440 + 1280x720 (ratio 2 and 1)", fmt(ms(b, "real_time")), fmt(ms(b))])
table("Desktop grab and overlay (Xvfb for the grab; offscreen for the selector)",
      ["desktop", "step", "wall ms", "cpu ms"], rows)

# Scrolling capture ----------------------------------------------------------------------------
rows = []
grab = gbench("bench_capture-1920x1080").get("BM_ScrollRegionGrab/real_time")
if grab:
    rows.append(["grab of the region (Xvfb 1920x1080, MIT-SHM + copy)", fmt(ms(grab, "real_time"), 2), fmt(ms(grab), 2)])
stitch = gbench("bench_scroll_stitch")
for key, label in (("BM_StitchStep/100", "stitch step, 100 rows moved"),
                   ("BM_StitchStep/400", "stitch step, 400 rows moved"),
                   ("BM_StitchStep/900", "stitch step, 900 rows moved"),
                   ("BM_StitchFirstStep", "first step (finds the fixed bands)"),
                   ("BM_StitchSameFrame", "end of content (same frame)"),
                   ("BM_StitchedImage20000", "final image, 1920 x 19,800 (once)")):
    if key in stitch:
        rows.append([label, fmt(ms(stitch[key], "real_time"), 2), fmt(ms(stitch[key]), 2)])
table("Scrolling capture, 1920 x 1000 region (target: grab + stitch step <= 15 ms)", ["step", "wall ms", "cpu ms"], rows)

# 6. Canvas ----------------------------------------------------------------------------------
rows = []
render = gbench("bench_render")
canvas = gbench("bench_canvas")
for src, key, label, unit in (
        (render, "BM_PaintEventFull", "full paint, 2560x1440, 500 annotations", "ms"),
        (render, "BM_PenDragRepaint", "pen-drag repaint, 500 annotations", "ms"),
        (render, "BM_Render5K", "_render 5120x2880, 100 annotations", "ms"),
        (render, "BM_RenderAndEncodePng5K/iterations:3", "_render + PNG 5120x2880 (default level)", "ms"),
        (canvas, "BM_HitTest/100", "hit test, 1,000 annotations, zoom 1", "ms"),
        (canvas, "BM_HitTestMiss", "hit test miss (whole list), 1,000 annotations", "ms"),
        (canvas, "BM_Snapshot", "undo snapshot (shared storage)", "ms"),
        (canvas, "BM_UndoStepWithEdit", "undo step with its edit", "ms"),
        (canvas, "BM_DeepSnapshot", "deep copy of every point, for comparison", "ms"),
        (canvas, "BM_FiftySnapshots", "50 undo steps of long strokes", "ms")):
    b = src.get(key) or next((v for k, v in src.items() if k.startswith(key)), None)
    if not b:
        continue
    extra = ""
    if "heap_MB" in b:
        extra = "heap %.1f MB (deep copies would be %.1f MB)" % (b["heap_MB"], b.get("deep_MB", float("nan")))
    elif "region_px" in b:
        extra = "region %d px" % b["region_px"]
    rows.append([label, fmt(ms(b, "real_time"), 3), fmt(ms(b), 3), extra])
table("6. Canvas (offscreen, Release)", ["figure", "wall ms", "cpu ms", "note"], rows)
