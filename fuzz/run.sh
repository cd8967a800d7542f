#!/usr/bin/env bash
# Runs every libFuzzer target of a FUZZ=ON build for a bounded time, starting
# from generated seeds and the kept regression inputs. A finding fails the run
# and leaves its input in fuzz-findings/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
mkdir -p "$work" "$build/fuzz-findings"
"$build/fuzz/make_fuzz_seeds" "$work/seeds" >/dev/null
if [ -x "$build/fuzz/make_image_seeds" ]; then "$build/fuzz/make_image_seeds" "$work/seeds" >/dev/null; fi
for target in $(cd "$build/fuzz" && ls fuzz_* 2>/dev/null); do
  [ -x "$build/fuzz/$target" ] || continue
  corpus="$work/corpus/$target"
  mkdir -p "$corpus" "$here/regressions/$target"
  # TRI files are at least 110592 bytes long; the other inputs stay small.
  case "$target" in
    fuzz_tri | fuzz_cd_image) max_len=300000 ;;
    *) max_len=65536 ;;
  esac
  echo "== $target: ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$target-" \
    "$corpus" "$work/seeds/$target" "$here/regressions/$target" 2>&1 | grep -E "^(#[0-9]+ +DONE|stat::|==|SUMMARY|Done)" || true
  if ls "$build/fuzz-findings/$target-"* >/dev/null 2>&1; then
    echo "$target found a failing input:" "$build/fuzz-findings/$target-"*
    exit 1
  fi
done
