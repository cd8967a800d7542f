#!/usr/bin/env bash
# Unpacks the .deb that `make package` built into a scratch root and runs
# `--version` of each program found there on its PATH.
set -euo pipefail
build=${1:-build}
debs=("$build"/*.deb)
[ -f "${debs[0]}" ] || { echo "check-package: no .deb in $build" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "${debs[0]}" "$root"
for program in dravosk murlox trackview DRAVOSK MURLOX; do
  PATH="$root/usr/bin:$PATH" "$program" --version
done
for page in dravosk murlox trackview; do
  [ -f "$root/usr/share/man/man1/$page.1" ] || { echo "check-package: no manual page $page.1" >&2; exit 1; }
done
[ -f "$root/usr/share/doc/dravosk-murlox/LICENSE" ] || { echo "check-package: no LICENSE" >&2; exit 1; }
echo "check-package: ${debs[0]} holds the programs, their manual pages and the licence"
