#!/usr/bin/env bash
# The demo converted twice, by the Linux programs and by the Windows programs
# under Wine, and compared: the 12 files and the 4 QFS streams byte for byte,
# the console output up to CR LF line ends (which the Windows programs must
# print). Under Wine the demo CD is drive D: of the prefix, and DRAVOSK.exe
# opens D:\SIMDATA\... as it stands. Then the same CD as an ISO image (written
# by xorriso), a MODE1/2352 and a MODE2/2352 BIN with their cue sheets, and
# every image kind that make_cd_images writes from the ISO (raw sectors of each
# layout, a pregap behind a cue sheet, Nero, CloneCD and Alcohol images, cue
# sheets with backslashes and CR-only lines), given to both DRAVOSKs with --cd
# and as a mapped drive, must give the same files and console output again;
# damaged images, damaged containers and compressed images the not-found
# message, with the reason on standard error.
#   tools/windows-e2e.sh [LINUX_BUILD] [WINDOWS_BUILD]
set -euo pipefail
linux=$(cd "${1:-build}" && pwd)
windows=$(cd "${2:-build-windows}" && pwd)
work="$windows/e2e"
. "$(dirname "$0")/wine-env.sh"
. "$(dirname "$0")/raw-image.sh"

# Each program needs only DLLs that come with Windows.
status=0
for exe in DRAVOSK MURLOX trackview; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$windows/bin/$exe.exe" | awk '/DLL Name/ {print $3}'); do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | ws2_32.dll) ;;
      *) echo "windows-e2e: $exe.exe needs $dll, which is no part of Windows" >&2; status=1 ;;
    esac
  done
done

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
"$linux/bin/make_demo_cd" "$work/cd" >/dev/null
ln -sfn "$work/cd" "$WINEPREFIX/dosdevices/d:"

(cd "$work/linux" && printf 'D\n' | DRAVOSK_DRIVE_D="$work/cd" "$linux/bin/DRAVOSK" >console.txt 2>errors.txt)
(cd "$work/windows" && printf 'D\r\n' | wine "$windows/bin/DRAVOSK.exe" >console.txt 2>errors.txt)
for name in RUSTY AUTUMN VERTIGO VEGAS; do
  (cd "$work/linux" && "$linux/bin/MURLOX" "$name.FSH" "$name.QFS" >>console.txt)
  (cd "$work/windows" && wine "$windows/bin/MURLOX.exe" "$name.FSH" "$name.QFS" >>console.txt)
done
wineserver -w

count=0
for name in RUSTY AUTUMN VERTIGO VEGAS; do
  for ext in TRK COL FSH QFS; do
    if cmp "$work/linux/$name.$ext" "$work/windows/$name.$ext"; then
      count=$((count + 1))
    else
      status=1
    fi
  done
done
# Every line of the Windows console ends with CR LF, and no other CR is
# there; without the CRs it is the Linux console.
console="$work/windows/console.txt"
line_ends=$(tr -cd '\n' <"$console" | wc -c)
if [ "$(grep -c $'\r$' "$console")" -ne "$line_ends" ] || [ "$(tr -cd '\r' <"$console" | wc -c)" -ne "$line_ends" ]; then
  echo "windows-e2e: the Windows console lines do not all end with CR LF" >&2
  status=1
fi
if ! diff <(tr -d '\r' <"$console") "$work/linux/console.txt"; then
  echo "windows-e2e: the console output differs" >&2
  status=1
fi
[ "$(wc -l <"$work/linux/console.txt")" -gt 20 ] || { echo "windows-e2e: too little console output" >&2; status=1; }
rm -f "$WINEPREFIX/dosdevices/d:"
if [ "$status" -eq 0 ]; then
  echo "windows-e2e: $count files identical, console output equal up to CR LF"
fi

# ---- CD images, through --cd ------------------------------------------------

if ! command -v xorriso >/dev/null 2>&1; then
  echo "windows-e2e: xorriso is not installed, so no CD images to read" >&2
  exit "$status"
fi
images="$work/images"
mkdir -p "$images"
xorriso -no_rc -report_about FAILURE -outdev "$images/demo.iso" -volid CD -padding 0 \
  -rockridge off -joliet off -map "$work/cd" / >/dev/null 2>"$images/xorriso.log" || {
  cat "$images/xorriso.log" >&2
  exit 1
}
for mode in 1 2; do
  raw_image "$images/demo.iso" "$images/demo-mode$mode.bin" "$mode"
  printf 'FILE "demo-mode%s.bin" BINARY\r\n  TRACK 01 MODE%s/2352\r\n    INDEX 01 00:00:00\r\n' \
    "$mode" "$mode" >"$images/demo-mode$mode.cue"
done
head -c 40000 "$images/demo.iso" >"$images/damaged.iso"

# DRAVOSK names the folder it writes into on standard error before its work:
# that line is kept in folder.txt, apart from the rest of standard error.
take_folder_line() {  # DIR
  local dir=$1
  tr -d '\r' <"$dir/errors.txt" | grep -a '^DRAVOSK: writing the files into ' >"$dir/folder.txt" || true
  grep -av '^DRAVOSK: writing the files into ' "$dir/errors.txt" >"$dir/errors.rest" || true
  mv "$dir/errors.rest" "$dir/errors.txt"
}

run_both() {  # NAME PATH [map]: DRAVOSK --cd PATH (or drive D mapped to PATH) on both systems
  local name=$1 path=$2 how=${3:-cd}
  rm -rf "$work/$name-linux" "$work/$name-windows"
  mkdir -p "$work/$name-linux" "$work/$name-windows"
  if [ "$how" = map ]; then
    (cd "$work/$name-linux" && printf 'D\n' | DRAVOSK_DRIVE_D="$path" "$linux/bin/DRAVOSK" >console.txt 2>errors.txt) ||
      true
    (cd "$work/$name-windows" && printf 'D\r\n' | DRAVOSK_DRIVE_D="$(win_path "$path")" \
      wine "$windows/bin/DRAVOSK.exe" >console.txt 2>errors.txt) || true
  else
    (cd "$work/$name-linux" && "$linux/bin/DRAVOSK" --cd "$path" </dev/null >console.txt 2>errors.txt) || true
    (cd "$work/$name-windows" && wine "$windows/bin/DRAVOSK.exe" --cd "$(win_path "$path")" </dev/null \
      >console.txt 2>errors.txt) || true
  fi
  take_folder_line "$work/$name-linux"
  take_folder_line "$work/$name-windows"
}
run_both folder "$work/cd"
run_both folder-map "$work/cd" map
expected_console="$work/folder-linux/console.txt"
[ "$(wc -l <"$expected_console")" -ge 20 ] || { echo "windows-e2e: --cd folder gave too little output" >&2; status=1; }

"$linux/bin/make_cd_images" "$images/demo.iso" "$images/kinds" >"$images/kinds.txt"
image_list=()
for image in demo.iso demo-mode1.cue demo-mode2.cue demo-mode1.bin demo-mode2.bin; do
  image_list+=("$images/$image")
done
while read -r kind path; do image_list+=("$path"); done <"$images/kinds.txt"
image_count=0
for path in "${image_list[@]}"; do
  image=${path#"$images/"}
  for how in cd map; do
    name="${image//[.\/ ]/-}-$how"
    run_both "$name" "$path" "$how"
    expected="$work/folder-linux/console.txt"
    [ "$how" = map ] && expected="$work/folder-map-linux/console.txt"
    for side in linux windows; do
      for track in RUSTY AUTUMN VERTIGO VEGAS; do
        for ext in TRK COL FSH; do
          if ! cmp "$work/linux/$track.$ext" "$work/$name-$side/$track.$ext"; then
            echo "windows-e2e: $image ($how) on $side: $track.$ext differs" >&2
            status=1
          fi
        done
      done
      if ! diff <(tr -d '\r' <"$work/$name-$side/console.txt") "$expected" >/dev/null; then
        echo "windows-e2e: $image ($how) on $side: the console output differs from the folder's" >&2
        status=1
      fi
      if [ "$(wc -l <"$work/$name-$side/folder.txt")" -ne 1 ]; then
        echo "windows-e2e: $image ($how) on $side: no line names the folder the files go into" >&2
        status=1
      fi
      if [ -s "$work/$name-$side/errors.txt" ]; then
        echo "windows-e2e: $image ($how) on $side: standard error is not empty:" >&2
        cat "$work/$name-$side/errors.txt" >&2
        status=1
      fi
    done
  done
  image_count=$((image_count + 1))
done

# Refused images: the not-found message, and one line on standard error that
# names the image and says what was found.
refused=("$images/damaged.iso")
nrg=$(awk '$1 == "nrg-ner5" {print $2}' "$images/kinds.txt")
size=$(stat -c %s "$nrg")
{ head -c $((size - 8)) "$nrg"; printf '\x00\x00\x00\x00\x7f\x00\x00\x00'; } >"$images/footer-past-the-end.nrg"
printf '[CloneCD]\r\nVersion=3\r\n' >"$images/lost.ccd"
printf 'ECM\0\xfc\xff\xff\xff\x3f' >"$images/minimal.ecm"
refused+=("$images/footer-past-the-end.nrg" "$images/lost.ccd" "$images/minimal.ecm")
if command -v chdman >/dev/null 2>&1; then
  chdman createcd -i "$images/demo-mode1.cue" -o "$images/demo.chd" -f >/dev/null 2>&1
  refused+=("$images/demo.chd")
else
  echo "windows-e2e: chdman is not installed (Debian: mame-tools), so no CHD image to refuse" >&2
fi
for path in "${refused[@]}"; do
  name="refused-${path##*/}"
  run_both "$name" "$path"
  for side in linux windows; do
    if [ "$(tr -d '\r' <"$work/$name-$side/console.txt" | tail -n 1)" != \
         'Error : track file D:\SIMDATA\MISC\TR1.TRI not found.' ] ||
       [ "$(wc -l <"$work/$name-$side/errors.txt")" -ne 1 ] ||
       ! grep -q "^DRAVOSK: CD image .*${path##*/}: " "$work/$name-$side/errors.txt"; then
      echo "windows-e2e: ${path##*/} on $side does not give the not-found message and one line why" >&2
      cat "$work/$name-$side/errors.txt" >&2
      status=1
    fi
  done
done
if [ "$status" -eq 0 ]; then
  echo "windows-e2e: $image_count images give the folder's 12 files and console output on both systems," \
    "through --cd and a mapped drive; ${#refused[@]} damaged or compressed images are not found, with the reason"
fi
exit "$status"
