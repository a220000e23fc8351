#!/usr/bin/env bash
# Folvane against Flameshot, whole processes, on private Xvfb servers at 1920 x 1080, at
# 5120 x 2880 and as two 1920 x 1080 RandR monitors side by side, each showing a busy desktop
# picture (bench/desktop_picture.py) and a tray host:
#   bench/compare.sh FOLVANE_BINARY RESULTS.json [RUNS] [LAYOUT]
# LAYOUT (1920x1080, 5120x2880 or 2x1920x1080) measures that one only.
# Needs the packages of scripts/install-deps bench.  Figures go to RESULTS.json;
# bench/summary.py prints them as a table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folvane=$(realpath "$1")
out=$(realpath -m "$2")
runs=${3:-7}
only=${4:-}
for tool in flameshot xwd xwud trayer Xvfb dbus-run-session xrandr xdotool; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-deps bench)" >&2; exit 1; }
done
[ -n "$only" ] || rm -f "$out"

# one_size SIZE RUNS [LABEL MONITORS]: MONITORS as X,Y,W,H joined by ";" splits the screen.
one_size() {
  local size=$1 runs=$2 label=${3:-$1} monitors=${4:-}
  [ -z "$only" ] || [ "$only" = "$label" ] || return 0
  local T; T=$(mktemp -d /tmp/folvane-compare.XXXXXX)
  mkdir -p "$T/home" "$T/run"; chmod 700 "$T/run"
  python3 "$here/desktop_picture.py" "${size%x*}" "${size#*x}" "$T/desktop.xwd"
  mkfifo "$T/displayfd"
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$T/displayfd" >"$T/xvfb.log" 2>&1 &
  local xvfb=$! num=
  read -r -t 20 num <"$T/displayfd" || true
  [ -n "$num" ] || { echo "compare.sh: Xvfb did not start" >&2; cat "$T/xvfb.log" >&2; kill "$xvfb"; return 1; }
  (
    export DISPLAY=:$num QT_QPA_PLATFORM=xcb XVFB_PID=$xvfb HOME=$T/home XDG_RUNTIME_DIR=$T/run
    export XDG_CONFIG_HOME=$T/home/.config XDG_DATA_HOME=$T/home/.local/share XDG_CACHE_HOME=$T/home/.cache
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
    if [ -n "$monitors" ]; then
      i=0
      IFS=';' read -ra rects <<<"$monitors"
      for m in "${rects[@]}"; do
        IFS=, read -r mx my mw mh <<<"$m"
        xrandr --setmonitor "M$i" "$mw/$((mw / 4))x$mh/$((mh / 4))+$mx+$my" "$([ $i = 0 ] && echo screen || echo none)" \
          >/dev/null
        i=$((i + 1))
      done
    fi
    xwud -in "$T/desktop.xwd" -noclick >/dev/null 2>&1 &
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true --expand false \
      >/dev/null 2>&1 &
    sleep 1.5
    echo "compare.sh: $label, $runs runs per figure" >&2
    dbus-run-session -- python3 "$here/compare.py" --folvane "$folvane" --label "$label" --runs "$runs" \
      --monitors "$monitors" --out "$out"
    kill %1 %2 2>/dev/null || true
  )
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true
  rm -rf "$T"
}

one_size 1920x1080 "$runs"
one_size 5120x2880 "$(( (runs + 1) / 2 ))"
one_size 3840x1080 "$runs" "2x1920x1080" "0,0,1920,1080;1920,0,1920,1080"
