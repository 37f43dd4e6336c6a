#!/bin/sh
# Runs the X11 smoke tests on a virtual X server of their own.
#   $1: the virtual screen, WxHxD (1024x768x24).
#   $2: compositor — a compositing manager only;
#       openbox    — as on a user's desktop: the openbox window manager with
#                    the compositing manager;
#       openbox-nocompositor — openbox without any compositing manager, as on
#                    a plain desktop (layered windows then have no alpha
#                    blending with other applications).
#   $3: the test executable.
#   $4: the tests to run (a gtest filter; default x11_smoke.*).
# QUARLO_SCREENSHOT_DIR, when set, is made for the screenshots the tests save.
#
# Xvfb picks a free display number itself (-displayfd), so that runs started
# side by side never race for one.
set -u
screen=$1
run=$2
exe=$3
filter=${4:-x11_smoke.*}
pids=""
workdir=$(mktemp -d)
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  [ -n "${config_home:-}" ] && rm -rf "$config_home"
  rm -rf "$workdir"
}
trap cleanup EXIT

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "run_x11_smoke: $1 is not installed (tools/setup-deps installs it)" >&2
    exit 1
  fi
}

need Xvfb
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$workdir/display" \
  >"$workdir/xvfb.log" 2>&1 &
xvfb=$!
# The server writes its display number once it takes connections.
tries=0
until grep -q . "$workdir/display" 2>/dev/null; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ $tries -ge 600 ]; then
    echo "run_x11_smoke: the virtual X server did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$workdir/display")
export DISPLAY

[ -n "${QUARLO_SCREENSHOT_DIR:-}" ] && mkdir -p "$QUARLO_SCREENSHOT_DIR"
if [ "$run" != openbox-nocompositor ]; then
  need xcompmgr
  xcompmgr >/dev/null 2>&1 &
  pids="$pids $!"
  export QUARLO_EXPECT_COMPOSITOR=1
else
  export QUARLO_EXPECT_NO_COMPOSITOR=1
  # The desktop's background in the grey a compositing manager paints when
  # there is no wallpaper, so that screenshots of both desktops compare with
  # the same expected pictures (which show the desktop around the window).
  need display
  background=$(mktemp --suffix=.png)
  convert -size 8x8 xc:'#808080' "$background" && display -window root "$background"
  rm -f "$background"
fi
if [ "$run" != compositor ]; then
  need openbox
  # The system's default configuration, whatever the user's own says.
  config_home=$(mktemp -d)
  XDG_CONFIG_HOME=$config_home openbox --sm-disable >/dev/null 2>&1 &
  pids="$pids $!"
  export QUARLO_EXPECT_WINDOW_MANAGER=1
fi
QUARLO_PLATFORM=x11 "$exe" --gtest_filter="$filter"
