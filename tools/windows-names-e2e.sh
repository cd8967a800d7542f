#!/usr/bin/env bash
# The Windows programs under Wine with paths that hold letters beyond ASCII and
# blanks, in every place a path is taken: --out, --cd, a lone operand (a drop
# on DRAVOSK.exe), DRAVOSK_DRIVE_D, a cue sheet's FILE line, MURLOX --each and
# trackview's files. Every file must equal the Linux programs' byte for byte.
# Then the pause: on a terminal of its own (script(1)), Wine gives a program a
# console that no other process shares, as Explorer does on Windows; there the
# programs end with "Press Enter to close this window." and wait for it, and
# with any standard stream redirected they do not. DRAVOSK.exe given a lone
# path on such a console writes into its own folder, as after a drop.
#   tools/windows-names-e2e.sh [LINUX_BUILD] [WINDOWS_BUILD]
set -euo pipefail
linux=$(cd "${1:-build}" && pwd)
windows=$(cd "${2:-build-windows}" && pwd)
work="$windows/e2e-names"
# Wine turns the command line and the environment into UTF-16 from the
# locale's character set.
export LC_ALL=C.UTF-8
. "$(dirname "$0")/wine-env.sh"
. "$(dirname "$0")/raw-image.sh"
status=0
fail() {
  echo "windows-names-e2e: $*" >&2
  status=1
}

rm -rf "$work"
mkdir -p "$work"
cd_dir="$work/CD grün 日"
"$linux/bin/make_demo_cd" "$cd_dir" >/dev/null
out="ausgabe ü"
image=""
if command -v xorriso >/dev/null 2>&1; then
  # A raw MODE1/2352 image and its cue sheet, both named beyond ASCII.
  xorriso -no_rc -report_about FAILURE -outdev "$work/demo.iso" -volid CD -padding 0 \
    -rockridge off -joliet off -map "$cd_dir" / >/dev/null 2>&1
  raw_image "$work/demo.iso" "$work/bild ä 日.bin" 1
  printf 'FILE "bild ä 日.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n' >"$work/bild ä 日.cue"
  image="$work/bild ä 日.cue"
else
  echo "windows-names-e2e: xorriso is not installed, so no cue sheet is read" >&2
fi

# PROGRAM ARGS...: the program of this side ($side) in the current folder.
run() {
  local program=$1
  shift
  if [ "$side" = linux ]; then
    "$linux/bin/$program" "$@"
  else
    wine "$windows/bin/$program.exe" "$@"
  fi
}

for side in linux windows; do
  tree="$work/$side"
  console="$work/$side-console"
  mkdir -p "$tree/$out" "$tree/ziel ö" "$tree/umgebung é" "$tree/cue ü" "$console"
  set +e
  (
    set -e
    cd "$tree"
    run DRAVOSK --out "$out" --cd "../CD grün 日" </dev/null >"$console/out.txt" 2>"$console/out-errors.txt"
    cd "ziel ö"
    run DRAVOSK "../../CD grün 日" </dev/null >"$console/operand.txt" 2>"$console/operand-errors.txt"
    cd "../umgebung é"
    printf 'D\n' | DRAVOSK_DRIVE_D="../../CD grün 日" run DRAVOSK >"$console/drive.txt" 2>"$console/drive-errors.txt"
    cd ..
    if [ -n "$image" ]; then
      run DRAVOSK --out "cue ü" "../$(basename "$image")" </dev/null >"$console/cue.txt" 2>"$console/cue-errors.txt"
    fi
    cp "$out/RUSTY.FSH" "$out/bänk 日 eins.FSH"
    # No shell expands the pattern on Windows: MURLOX.exe does.
    if [ "$side" = linux ]; then
      run MURLOX -q --each "$out"/*.FSH >"$console/each.txt"
    else
      run MURLOX -q --each "$out/*.FSH" >"$console/each.txt"
    fi
    run trackview map "$out/AUTUMN.TRK" --col "$out/AUTUMN.COL" --fsh="$out/AUTUMN.QFS" -o "$out/karte ö.png"
    run trackview sheet "$out/bänk 日 eins.QFS" -o "$out/blatt ä.png"
    run trackview scene "$out/VEGAS.TRK" --fsh "$out/VEGAS.QFS" --col "$out/VEGAS.COL" -o "$out/szene ü.glb"
    run trackview unpack "$out/bänk 日 eins.QFS" -o "$out/zurück ü.FSH"
    run trackview info "$out/bänk 日 eins.QFS" "$out/zurück ü.FSH" >"$console/info.txt"
  )
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail "a program failed on $side (exit status $rc)"
done
wineserver -w

count=$(find "$work/linux" -type f | wc -l)
[ "$count" -ge 40 ] || fail "the Linux run wrote only $count files"
if ! diff -r "$work/linux" "$work/windows" >&2; then
  fail "the Windows programs' files differ from the Linux programs'"
fi
# The console is the Linux one up to CR LF and, in the hints of a run into
# another folder, the system's separator.
for name in out operand drive cue each info; do
  [ -f "$work/linux-console/$name.txt" ] || continue
  if ! diff <(tr -d '\r' <"$work/windows-console/$name.txt" | sed '/^MURLOX /s|\\|/|g') \
    "$work/linux-console/$name.txt" >&2; then
    fail "the console of the $name run differs"
  fi
done
grep -qx "MURLOX \"$out\\\\RUSTY.FSH\" \"$out\\\\RUSTY.QFS\"" <(tr -d '\r' <"$work/windows-console/out.txt") ||
  fail "the hint of the --out run does not name the files in $out"
# Standard error names the same folder on both systems.
for name in out operand drive; do
  linux_folder=$(sed -n 's/^DRAVOSK: writing the files into //p' "$work/linux-console/$name-errors.txt")
  windows_folder=$(tr -d '\r' <"$work/windows-console/$name-errors.txt" | sed -n 's/^DRAVOSK: writing the files into //p')
  unix_folder=$(winepath -u "$windows_folder" 2>/dev/null | sed 's|/$||; s|/e2e-names/windows/|/e2e-names/linux/|')
  if [ -z "$linux_folder" ] || [ "$unix_folder" != "$(realpath "$linux_folder")" ]; then
    fail "the $name run does not say the same folder: '$linux_folder' and '$windows_folder'"
  fi
done
if [ "$status" -eq 0 ]; then
  echo "windows-names-e2e: $count files identical under names beyond ASCII, console output equal"
fi

# ---- The pause ---------------------------------------------------------------

pause="$work/pause"
mkdir -p "$pause/Programm ü" "$pause/anderswo"
cp "$windows/bin/DRAVOSK.exe" "$pause/Programm ü/"
# What a console shows, without the terminal's control sequences, blanks and
# line ends (the console wraps its lines at 80 columns).
shown() { sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$pause/$1.txt" | tr -d ' \r\n'; }
prompt="PressEntertoclosethiswindow."
# NAME COMMAND: COMMAND on a terminal of its own, what it shows in NAME.txt.
# Enter is typed once the prompt shows; the run is given up after 120 s.
on_terminal() {
  local name=$1 command=$2 fifo="$pause/$1.in"
  mkfifo "$fifo"
  timeout 120 script -qec "$command" /dev/null <"$fifo" >"$pause/$name.txt" 2>&1 &
  local pid=$!
  exec 7>"$fifo"
  while kill -0 "$pid" 2>/dev/null && ! shown "$name" | grep -qF "$prompt"; do sleep 0.2; done
  if shown "$name" | grep -qF "$prompt"; then
    if kill -0 "$pid" 2>/dev/null; then echo yes >"$pause/$name.waited"; fi
    printf '\r' >&7  # the Enter key of a terminal
  fi
  local rc=0
  wait "$pid" || rc=$?
  exec 7>&-
  echo "$rc" >"$pause/$name.status"
}
exe() { printf "'%s'" "$windows/bin/$1.exe"; }
cd "$pause"
on_terminal murlox "wine $(exe MURLOX) --version"
on_terminal usage "wine $(exe MURLOX) --bogus"
on_terminal trackview "wine $(exe trackview) info missing.TRK"
on_terminal drop "cd anderswo && wine '$pause/Programm ü/DRAVOSK.exe' '$(win_path "$cd_dir")'"
on_terminal output "wine $(exe MURLOX) --version >'$pause/output-redirected.txt'"
on_terminal input "wine $(exe trackview) --version </dev/null"
on_terminal errors "wine $(exe MURLOX) --bogus 2>'$pause/errors-redirected.txt'"
# The Linux program on the same terminal: never a pause there.
on_terminal linux "'$linux/bin/MURLOX' --bogus"
for c in murlox:0 usage:2 trackview:1 drop:0; do
  name=${c%%:*}
  expected=${c##*:}
  shown "$name" | grep -qF "$prompt" || fail "$name on a console of its own does not ask for Enter"
  [ -f "$pause/$name.waited" ] || fail "$name on a console of its own does not wait for Enter"
  [ "$(cat "$pause/$name.status")" = "$expected" ] ||
    fail "$name on a console of its own ends with $(cat "$pause/$name.status"), not $expected"
done
for name in output input errors linux; do
  if shown "$name" | grep -qF "$prompt" || grep -qF "Press Enter" "$pause/errors-redirected.txt"; then
    fail "with $name redirected (or on Linux) the program asks for Enter"
  fi
  [ "$(cat "$pause/$name.status")" != 124 ] || fail "with $name redirected the program waited"
  [ ! -f "$pause/$name.waited" ] || fail "with $name redirected the program waited"
done
grep -q '^MURLOX ' "$pause/output-redirected.txt" || fail "the redirected --version printed nothing"
# The drop wrote beside DRAVOSK.exe, nothing where it was started, and said so.
for track in RUSTY AUTUMN VERTIGO VEGAS; do
  for ext in TRK COL FSH; do
    cmp "$work/linux/ziel ö/$track.$ext" "$pause/Programm ü/$track.$ext" ||
      fail "the drop did not write $track.$ext beside DRAVOSK.exe"
  done
done
[ -z "$(ls -A "$pause/anderswo")" ] || fail "the drop wrote into the folder it was started in"
shown drop | grep -qF "writingthefilesinto$(winepath -w "$pause/Programm ü" | tr -d ' ')" ||
  fail "the drop does not say the folder it writes into"
if [ "$status" -eq 0 ]; then
  echo "windows-names-e2e: a console of its own asks for Enter and waits (4 runs, usage and fatal errors" \
    "included; a drop writes beside DRAVOSK.exe); with output, input or errors redirected, and on Linux, no pause"
fi
exit "$status"
