#!/usr/bin/env bash
# Runs every libFuzzer target of a FUZZ=ON build for a bounded time, starting
# from generated seeds and the kept regression inputs. A target that fails (a
# finding, a crash, a non-zero exit status, or no run to the end) fails the
# run once every target has had its turn; a finding's input is left in
# fuzz-findings/ and each target's whole log in fuzz-work/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
mkdir -p "$work" "$build/fuzz-findings"
"$build/fuzz/make_fuzz_seeds" "$work/seeds" >/dev/null
"$build/fuzz/make_image_seeds" "$work/seeds" >/dev/null
targets=$(cd "$build/fuzz" && ls fuzz_* 2>/dev/null || true)
if [ -z "$targets" ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi
failed=()
for target in $targets; do
  corpus="$work/corpus/$target"
  log="$work/$target.log"
  mkdir -p "$corpus" "$here/regressions/$target"
  # TRI files are at least 110592 bytes long; a Nero image of the small seed
  # tree, with its 150-sector pregap, about 500000; the other inputs stay small.
  case "$target" in
    fuzz_tri) max_len=300000 ;;
    fuzz_cd_image) max_len=600000 ;;
    *) max_len=65536 ;;
  esac
  echo "== $target: ${seconds}s"
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$target-" \
    "$corpus" "$work/seeds/$target" "$here/regressions/$target" >"$log" 2>&1 || status=$?
  grep -E "^(#[0-9]+ +DONE|stat::|==|SUMMARY|Done)" "$log" || true
  why=""
  if [ "$status" -ne 0 ]; then
    why="exit status $status"
  elif ! grep -qE "^Done [0-9]+ runs" "$log"; then
    why="no run to the end"
  fi
  if ls "$build/fuzz-findings/$target-"* >/dev/null 2>&1; then
    why="${why:+$why, }a failing input: $(echo "$build/fuzz-findings/$target-"*)"
  fi
  if [ -n "$why" ]; then
    echo "$target FAILED ($why); the end of $log:"
    tail -n 20 "$log"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
echo "every fuzz target ran ${seconds}s without a finding"
