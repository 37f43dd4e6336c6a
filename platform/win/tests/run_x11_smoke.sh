#!/bin/sh
# Runs the X11 smoke tests on the display xvfb-run made, with a compositing
# manager when one is installed. $1: the test executable.
set -u
pid=""
if command -v xcompmgr >/dev/null 2>&1; then
  xcompmgr >/dev/null 2>&1 &
  pid=$!
  export QUARLO_EXPECT_COMPOSITOR=1
fi
QUARLO_PLATFORM=x11 "$1" --gtest_filter='x11_smoke.*'
rc=$?
[ -n "$pid" ] && kill "$pid" 2>/dev/null
exit $rc
