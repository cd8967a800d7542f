#!/usr/bin/env bash
# MURLOX's compressor at two revisions, in one process, in turns: for every
# input of the bench's table (or every FILE), whether the two write the same
# stream, and B's speed over A's with its spread over the rounds
# (bench/ab/pair.cpp). A revision is anything git names (a commit, a branch,
# HEAD~2), or "." for the working tree as it stands, tracked files only.
#   tools/ab-murlox.sh [--rounds N] REV_A REV_B [FILE...]
# Without FILE, the inputs come from build/bin/murlox_bench --write-inputs
# (`make build` first). Pin it to one core for the steadiest figures:
#   taskset -c 3 tools/ab-murlox.sh main .
# Each revision's compressor and common library are built by its own CMake
# files (RelWithDebInfo, as the programs are) with their namespaces renamed,
# so that both link into one program.
set -euo pipefail
rounds=11
if [ "${1:-}" = --rounds ]; then
  rounds=$2
  shift 2
fi
if [ $# -lt 2 ]; then
  echo "usage: tools/ab-murlox.sh [--rounds N] REV_A REV_B [FILE...]" >&2
  exit 2
fi
repo=$(git rev-parse --show-toplevel)
rev_a=$1
rev_b=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/ab-murlox.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tree of a revision, "." for the working tree (as a commit that no
# branch holds, made by git stash create, or HEAD where nothing changed).
tree_of() {
  if [ "$1" = . ]; then
    local stash
    stash=$(git -C "$repo" stash create)
    echo "${stash:-HEAD}"
  else
    git -C "$repo" rev-parse --verify --quiet "$1^{commit}" || {
      echo "ab-murlox: no revision $1" >&2
      exit 2
    }
  fi
}

# Builds side $1 (a or b) from revision $2 into $work/$1.
build_side() {
  local side=$1 commit=$2 src="$work/$1"
  mkdir -p "$src"
  git -C "$repo" archive "$commit" | tar -x -C "$src"
  local rename="-Dcompressor=ab_compressor_$side -Dcommon=ab_common_$side"
  cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DBUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$rename" > "$work/$side.log" 2>&1 ||
    { cat "$work/$side.log" >&2; exit 1; }
  cmake --build "$src/build" --target compressor common >> "$work/$side.log" 2>&1 ||
    { cat "$work/$side.log" >&2; exit 1; }
  c++ -std=c++20 -O2 $rename -DAB_ENTRY=ab_compress_$side -I"$src" -I"$src/build/generated" \
    -c "$repo/bench/ab/entry.cpp" -o "$work/entry_$side.o"
}

if [ $# -eq 0 ]; then
  if [ ! -x "$repo/build/bin/murlox_bench" ]; then
    echo "ab-murlox: build/bin/murlox_bench is missing: run make build, or name the files" >&2
    exit 2
  fi
  "$repo/build/bin/murlox_bench" --write-inputs "$work/inputs"
  set -- "$work"/inputs/*
fi

commit_a=$(tree_of "$rev_a")
commit_b=$(tree_of "$rev_b")
build_side a "$commit_a" &
side_a=$!
build_side b "$commit_b" &
side_b=$!
wait "$side_a"
wait "$side_b"
libs() { echo "$work/$1/build/compressor/libcompressor.a $work/$1/build/common/libcommon.a"; }
# Names outside the renamed namespaces (a signal handler's) stand in both
# sides; the first is taken.
c++ -std=c++20 -O2 -I"$repo" "$repo/bench/ab/pair.cpp" "$work/entry_a.o" $(libs a) "$work/entry_b.o" $(libs b) \
  -Wl,--allow-multiple-definition -o "$work/ab_pair"

echo "A = $rev_a ($(git -C "$repo" rev-parse --short "$commit_a")), B = $rev_b ($(git -C "$repo" rev-parse --short "$commit_b")), $rounds rounds"
"$work/ab_pair" "$rounds" "$@"
