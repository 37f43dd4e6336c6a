#!/bin/sh
# Runs the X11 smoke tests on the display xvfb-run made.
#   $1: compositor — a compositing manager only;
#       openbox    — as on a user's desktop: the openbox window manager with
#                    the compositing manager;
#       openbox-nocompositor — openbox without any compositing manager, as on
#                    a plain desktop (layered windows then have no alpha
#                    blending with other applications).
#   $2: the test executable.
#   $3: the tests to run (a gtest filter; default x11_smoke.*).
# QUARLO_SCREENSHOT_DIR, when set, is made for the screenshots the tests save.
set -u
run=$1
exe=$2
filter=${3:-x11_smoke.*}
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  [ -n "${config_home:-}" ] && rm -rf "$config_home"
}
trap cleanup EXIT

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "run_x11_smoke: $1 is not installed (tools/setup-deps installs it)" >&2
    exit 1
  fi
}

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
