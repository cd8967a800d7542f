#!/usr/bin/env bash
# Runs the Windows test suite of a cross build under Wine, in a Wine prefix of
# the build's own (made once, quietly).
set -euo pipefail
build=${1:-build-windows}
jobs=${2:-2}
export WINEDEBUG=-all
export WINEPREFIX
WINEPREFIX=$(cd "$build" && pwd)/wineprefix
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Now and then a Wine process ends before the test program starts, and the
# test fails with no output at all; a failed test is run once more.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2
