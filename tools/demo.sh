#!/usr/bin/env bash
# The whole job on the project's own synthetic CD: write the CD tree, convert
# its four tracks with drive D mapped to it, compress the texture banks, and
# check every stream.
set -euo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
demo=$(mkdir -p "$build/demo" && cd "$build/demo" && pwd)

rm -rf "$demo/cd" "$demo/out"
mkdir -p "$demo/out"
"$bin/make_demo_cd" "$demo/cd"
echo "Synthetic CD written to $demo/cd"
echo

echo "\$ DRAVOSK   (answering D; D: mapped to the synthetic CD by DRAVOSK_DRIVE_D)"
status=0
transcript=$(cd "$demo/out" && printf 'D\n' | DRAVOSK_DRIVE_D="$demo/cd" "$bin/DRAVOSK") || status=$?
prompt='CDROM ? '
# Standard input is not echoed, so show the answer where the user typed it.
printf '%s\n' "${transcript/"$prompt"/"$prompt"D
}"
if [ "$status" -ne 0 ]; then
  echo "DRAVOSK failed with exit status $status" >&2
  exit "$status"
fi
echo

for fsh in "$demo"/out/*.FSH; do
  name=$(basename "$fsh" .FSH)
  echo "\$ MURLOX $name.FSH $name.QFS"
  (cd "$demo/out" && "$bin/MURLOX" "$name.FSH" "$name.QFS")
  echo
  "$bin/qfs_check" "$demo/out/$name.QFS" "$fsh"
done
echo

for trk in "$demo"/out/*.TRK; do
  name=$(basename "$trk" .TRK)
  (cd "$demo/out" && "$bin/trackview" map "$name.TRK" --col "$name.COL" --fsh "$name.FSH" -o "$name-map.png" &&
    "$bin/trackview" sheet "$name.FSH" -o "$name-sheet.png" &&
    "$bin/trackview" scene "$name.TRK" --fsh "$name.FSH" --col "$name.COL" -o "$name.glb")
done
(cd "$demo/out" && "$bin/trackview" info *.TRK *.COL *.FSH *.QFS)
echo

echo "Files written to $demo/out:"
(cd "$demo/out" && ls -l | tail -n +2 | awk '{printf "  %-16s %10d bytes\n", $9, $5}')
