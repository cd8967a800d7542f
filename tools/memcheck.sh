#!/usr/bin/env bash
# valgrind's memcheck over a whole demo conversion and over MURLOX on every
# demo texture bank: any memory error or leak fails the run.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
work=$(mkdir -p "$build/memcheck" && cd "$build/memcheck" && pwd)
rm -rf "$work/cd" "$work/out"
mkdir -p "$work/out"
"$bin/make_demo_cd" "$work/cd"
supp=$(cd "$(dirname "$0")" && pwd)/valgrind.supp
memcheck=(valgrind --quiet --leak-check=full --errors-for-leak-kinds=all --error-exitcode=99 --suppressions="$supp")

(cd "$work/out" && printf 'D\n' | DRAVOSK_DRIVE_D="$work/cd" "${memcheck[@]}" "$bin/DRAVOSK" >/dev/null)
echo "memcheck: DRAVOSK on the demo CD: no error, no leak"
for fsh in "$work"/out/*.FSH; do
  name=$(basename "$fsh" .FSH)
  (cd "$work/out" && "${memcheck[@]}" "$bin/MURLOX" "$name.FSH" "$name.QFS" >/dev/null)
  echo "memcheck: MURLOX $name.FSH: no error, no leak"
done
