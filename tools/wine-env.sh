# Sourced by the Windows end-to-end scripts once $windows names the Windows
# build: the Wine prefix of that build (made on first use), Wine's own
# messages off, and no drive mapping inherited from the caller's environment.
export WINEDEBUG=-all
export WINEPREFIX="$windows/wineprefix"
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
for letter in A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do unset "DRAVOSK_DRIVE_$letter"; done

# The Windows form of an absolute path, through drive Z:, which the prefix
# maps to / (wineboot makes it so). Written out here rather than asked of
# winepath, a Wine process of its own: once in CI it gave nothing, and the
# run it was for found its drive unmapped.
win_path() {
  local path=$1
  printf 'Z:%s\n' "${path//\//\\}"
}
if [ "$(readlink "$WINEPREFIX/dosdevices/z:")" != / ]; then
  echo "wine-env: drive Z: of $WINEPREFIX is not /" >&2
  exit 1
fi
