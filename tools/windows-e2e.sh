#!/usr/bin/env bash
# The demo converted twice, by the Linux programs and by the Windows programs
# under Wine, and compared: the 12 files and the 4 QFS streams byte for byte,
# the console output up to CR LF line ends (which the Windows programs must
# print). Under Wine the demo CD is drive D: of the prefix, and DRAVOSK.exe
# opens D:\SIMDATA\... as it stands.
#   tools/windows-e2e.sh [LINUX_BUILD] [WINDOWS_BUILD]
set -euo pipefail
linux=$(cd "${1:-build}" && pwd)
windows=$(cd "${2:-build-windows}" && pwd)
work="$windows/e2e"
export WINEDEBUG=-all
export WINEPREFIX="$windows/wineprefix"
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
for letter in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do unset "DRAVOSK_DRIVE_$letter"; done

rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"
"$linux/bin/make_demo_cd" "$work/cd" >/dev/null
ln -sfn "$work/cd" "$WINEPREFIX/dosdevices/d:"

(cd "$work/linux" && printf 'D\n' | DRAVOSK_DRIVE_D="$work/cd" "$linux/bin/DRAVOSK" >console.txt)
(cd "$work/windows" && printf 'D\r\n' | wine "$windows/bin/DRAVOSK.exe" >console.txt)
for name in RUSTY AUTUMN VERTIGO VEGAS; do
  (cd "$work/linux" && "$linux/bin/MURLOX" "$name.FSH" "$name.QFS" >>console.txt)
  (cd "$work/windows" && wine "$windows/bin/MURLOX.exe" "$name.FSH" "$name.QFS" >>console.txt)
done
wineserver -w

status=0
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
exit "$status"
