#!/bin/sh
# Runs the X11 smoke tests on the display xvfb-run made.
#   $1: compositor — a compositing manager only, when one is installed;
#       openbox    — as on a user's desktop: the openbox window manager, and
#                    the compositor when one is installed.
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

[ -n "${QUARLO_SCREENSHOT_DIR:-}" ] && mkdir -p "$QUARLO_SCREENSHOT_DIR"
if command -v xcompmgr >/dev/null 2>&1; then
  xcompmgr >/dev/null 2>&1 &
  pids="$pids $!"
  export QUARLO_EXPECT_COMPOSITOR=1
fi
if [ "$run" = openbox ]; then
  if ! command -v openbox >/dev/null 2>&1; then
    echo "run_x11_smoke: openbox is not installed (tools/setup-deps installs it)" >&2
    exit 1
  fi
  # The system's default configuration, whatever the user's own says.
  config_home=$(mktemp -d)
  XDG_CONFIG_HOME=$config_home openbox --sm-disable >/dev/null 2>&1 &
  pids="$pids $!"
  export QUARLO_EXPECT_WINDOW_MANAGER=1
fi
QUARLO_PLATFORM=x11 "$exe" --gtest_filter="$filter"
