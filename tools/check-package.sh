#!/usr/bin/env bash
# Checks the packages in BUILD (default: build), a failure naming what is wrong:
#
#   tools/check-package.sh [BUILD]
#
# - the .deb that `make package` wrote: lintian reports nothing on it, notes
#   and pedantic tags included; unpacked into a scratch root, each program
#   runs `--version` there by each of its names, and has its manual page, and
#   the changelog's latest entry is the package's version;
# - the ZIP that `make windows-package` wrote: README.txt (one screen) and
#   LICENSE.txt with CR LF line ends in place of the developer README, and the
#   version information of the project's version in each .exe.
set -euo pipefail
build=${1:-build}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}

# Every line of FILE ends with CR LF, the last one too.
check_crlf() {
  local name
  name=$(basename "$1")
  [ -s "$1" ] || fail "$name is missing or empty"
  [ "$(grep -c -v $'\r$' "$1")" -eq 0 ] || fail "$name has lines that do not end with CR LF"
  [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] || fail "$name does not end with a line break"
}

check_deb() {
  local deb=$1
  command -v lintian >/dev/null || fail "lintian not found (tools/install-deps test installs it)"
  local report status=0
  report=$(lintian --allow-root --display-info --pedantic "$deb" 2>&1) || status=$?
  [ $status -eq 0 ] && [ -z "$report" ] || fail "lintian on $deb (exit status $status):"$'\n'"$report"
  local unpacked=$root/$(basename "$deb" .deb)
  dpkg -x "$deb" "$unpacked"
  for program in dravosk murlox trackview DRAVOSK MURLOX; do
    PATH="$unpacked/usr/bin:$PATH" "$program" --version
  done
  for page in dravosk murlox trackview DRAVOSK MURLOX; do
    gzip -t "$unpacked/usr/share/man/man1/$page.1.gz" 2>/dev/null || fail "no manual page $page.1.gz"
  done
  [ -f "$unpacked/usr/share/doc/dravosk-murlox/copyright" ] || fail "no copyright file"
  # lintian does not compare the changelog's latest entry with the package.
  local version
  version=$(dpkg-deb -f "$deb" Version)
  local latest
  latest=$(zcat "$unpacked/usr/share/doc/dravosk-murlox/changelog.gz" | sed -n 1p)
  [[ $latest == "dravosk-murlox ($version) "* ]] || fail "doc/changelog has no entry for version $version at its top"
  echo "check-package: lintian finds nothing in $deb, which holds the programs and their manual pages"
}

check_zip() {
  local zip=$1 version
  version=$(basename "$zip")
  version=${version#dravosk-murlox-}
  version=${version%-windows-x86_64.zip}
  (cd "$root" && cmake -E tar xf "$zip")
  local folder=$root/$(basename "$zip" .zip)
  [ -d "$folder" ] || fail "$zip holds no folder $(basename "$folder")"
  check_crlf "$folder/README.txt"
  check_crlf "$folder/LICENSE.txt"
  [ "$(wc -l <"$folder/README.txt")" -le 25 ] || fail "README.txt is longer than one screen (25 lines)"
  [ "$(tr -d '\r' <"$folder/README.txt" | awk 'length > 79' | wc -l)" -eq 0 ] ||
    fail "README.txt has lines wider than 79 columns"
  [ ! -e "$folder/README.md" ] || fail "$zip holds the developer README.md"
  for program in DRAVOSK MURLOX trackview; do
    local exe=$folder/$program.exe
    [ -f "$exe" ] || fail "$zip holds no $program.exe"
    # The resource directory holds a version resource (type 16) ...
    local resources
    resources=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/^The .rsrc Resource Directory section:/,$p')
    grep -q '^[0-9a-f]*   Entry: ID: 0x000010,' <<<"$resources" || fail "$program.exe has no version resource"
    # ... whose strings (UTF-16) give the project's version and a description.
    x86_64-w64-mingw32-objcopy -O binary -j .rsrc "$exe" "$root/rsrc"
    local strings
    strings=$(strings -el "$root/rsrc")
    for key in FileVersion ProductVersion; do
      grep -A1 -x "$key" <<<"$strings" | tail -n 1 | grep -q -x -F "$version" ||
        fail "$program.exe: $key is not $version"
    done
    grep -A1 -x FileDescription <<<"$strings" | tail -n 1 | grep -q "^$program" ||
      fail "$program.exe: no FileDescription"
  done
  echo "check-package: $zip holds README.txt and LICENSE.txt with CR LF, and programs with version $version"
}

shopt -s nullglob
debs=("$build"/*.deb)
zips=("$build"/dravosk-murlox-*-windows-x86_64.zip)
[ ${#debs[@]} -gt 0 ] || [ ${#zips[@]} -gt 0 ] || fail "no .deb and no Windows ZIP in $build"
for deb in "${debs[@]}"; do
  check_deb "$deb"
done
for zip in "${zips[@]}"; do
  check_zip "$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")"
done
