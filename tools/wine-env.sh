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
