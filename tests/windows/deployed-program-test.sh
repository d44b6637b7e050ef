#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows program as a user gets it: the zip of scripts/build-windows unpacked into a fresh
# wine prefix whose system folder holds nothing of ours but the fake driver (where the vendor's
# installer puts ftd2xx.dll). The program starts on a virtual display with the Windows platform
# plugin from its own folder, lists the fake's dongle, and ends with code 0 when its window is
# closed (WM_CLOSE, as the close box sends it).
#   deployed-program-test.sh ZIP FAKE_FTD2XX_DLL
set -eu
zip=$1
fake=$2
if [ ! -f "$zip" ]; then
    echo "no $zip: scripts/build-windows makes it" >&2
    exit 1
fi
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
unset WINEPATH
xvfb=""
cleanup() {
    timeout 30 wineserver -k 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
program=$(find "$work/unpacked" -maxdepth 2 -name kelvane.exe)
[ -n "$program" ] || { echo "FAIL: no kelvane.exe in $zip" >&2; exit 1; }

# One C++ runtime: the program imports the same libstdc++ DLL as Qt does, and it is in the folder.
folder=$(dirname "$program")
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
for module in kelvane.exe Qt6Core.dll; do
    if ! imports "$folder/$module" | grep -qx 'libstdc++-6.dll'; then
        echo "FAIL: $module does not use the shared C++ runtime libstdc++-6.dll" >&2
        exit 1
    fi
done
if [ ! -f "$folder/libstdc++-6.dll" ]; then
    echo "FAIL: libstdc++-6.dll is not in the folder" >&2
    exit 1
fi

timeout 300 wineboot -i >/dev/null 2>&1
cp "$fake" "$WINEPREFIX/drive_c/windows/system32/ftd2xx.dll"
printf 'FT232R USB UART\tA6008isP\n' > "$work/devices"
: > "$work/calls.log"
# The fake reads these through the C library of wine, which takes them as paths on drive Z:.
KELVANE_FAKE_D2XX_DEVICES="Z:$(echo "$work/devices" | tr / '\\')"
KELVANE_FAKE_D2XX_LOG="Z:$(echo "$work/calls.log" | tr / '\\')"
export KELVANE_FAKE_D2XX_DEVICES KELVANE_FAKE_D2XX_LOG

# A virtual display of its own, shared by the program and by taskkill below: wine finds a
# program's windows only on the display they are on.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
xvfb=$!
waited=0
until [ -s "$work/display" ]; do
    sleep 1
    waited=$((waited + 1))
    [ "$waited" -lt 30 ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
done
DISPLAY=":$(cat "$work/display")"
export DISPLAY
(cd "$work" && wine "$program" > "$work/program.log" 2>&1; echo "$?" > "$work/status") &
waited=0
until grep -q 'FT_ListDevices(0, serial number)' "$work/calls.log"; do
    sleep 1
    waited=$((waited + 1))
    if [ -f "$work/status" ] || [ "$waited" -ge 120 ]; then
        echo "FAIL: the program did not list the fake's dongle; it said:" >&2
        cat "$work/program.log" >&2
        exit 1
    fi
done
# The window is up. Close it as the close box does.
sleep 2
timeout 60 wine taskkill /im kelvane.exe > /dev/null 2>&1 || true
waited=0
until [ -f "$work/status" ]; do
    sleep 1
    waited=$((waited + 1))
    if [ "$waited" -ge 60 ]; then
        echo "FAIL: the program did not end when its window was closed" >&2
        exit 1
    fi
done
status=$(cat "$work/status")
if [ "$status" != 0 ]; then
    echo "FAIL: the program ended with code $status; it said:" >&2
    cat "$work/program.log" >&2
    exit 1
fi
echo "The deployed program started, listed the fake's dongle and ended cleanly:"
sed 's/^[0-9]* /  /' "$work/calls.log"
