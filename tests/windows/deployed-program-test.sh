#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows program as a user gets it: the zip of scripts/build-windows unpacked into a fresh
# wine prefix whose system folder holds nothing of ours but the fake driver (where the vendor's
# installer puts ftd2xx.dll). The program starts on a virtual display with the Windows platform
# plugin from its own folder, lists the fake's dongle, and ends with code 0 when its window is
# closed (WM_CLOSE, as the close box sends it), its setup kept in the user's registry. The zip
# carries the licences, and the program answers --version into a redirected output. Then the setup
# program beside the zip installs silently (the files, the user's uninstall entry, the Start menu
# shortcut), installs over itself, and its uninstaller removes all of it silently, the kept setup
# too.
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

# The licences of all the folder carries.
check_licences() {
    for licence in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
        [ -s "$1/$licence" ] || { echo "FAIL: no $licence in $1" >&2; exit 1; }
    done
    for text in "MIT License" ; do
        grep -q "$text" "$1/LICENSE.txt" || { echo "FAIL: LICENSE.txt lacks $text" >&2; exit 1; }
    done
    for text in "GNU LESSER GENERAL PUBLIC LICENSE" "GNU GENERAL PUBLIC LICENSE" \
                "GCC RUNTIME LIBRARY EXCEPTION" "winpthreads" "Debian source package: qt6-base" \
                "configure options: .*-qt-zlib" "Files: src/3rdparty/harfbuzz-ng/"; do
        grep -q -- "$text" "$1/THIRD-PARTY-NOTICES.txt" ||
            { echo "FAIL: THIRD-PARTY-NOTICES.txt lacks $text" >&2; exit 1; }
    done
}
check_licences "$folder"

timeout 300 wineboot -i >/dev/null 2>&1

# A GUI program with its output redirected: the answer goes there.
version_answer() {
    (cd "$work" && timeout 120 wine "$1" --version > "$work/version.out" 2>&1) ||
        { echo "FAIL: $1 --version ended with an error" >&2; cat "$work/version.out" >&2; exit 1; }
    grep -q '^Kelvane [0-9]' "$work/version.out" ||
        { echo "FAIL: $1 --version answered [$(cat "$work/version.out")]" >&2; exit 1; }
}
version_answer "$program"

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
# Closed, it kept its setup in the registry, under the user's key of its own.
kept='HKCU\Software\Kelvane\Kelvane'
wine reg query "$kept" > "$work/kept" 2>/dev/null ||
    { echo "FAIL: the program kept no setup in $kept" >&2; exit 1; }
for expected in 'Adapter.*REG_SZ.*DMX Open' 'BoardType.*REG_SZ.*Quenta Q3' 'StartAddress.*REG_SZ.*1'; do
    grep -q "$expected" "$work/kept" ||
        { echo "FAIL: the kept setup lacks $expected" >&2; cat "$work/kept" >&2; exit 1; }
done
echo "It kept its setup in $kept."

# --- the setup program ---
setup="${zip%.zip}-setup.exe"
[ -f "$setup" ] || { echo "FAIL: no $setup: scripts/build-windows makes it" >&2; exit 1; }
windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }
installed="$(windows_folder LOCALAPPDATA)/Programs/Kelvane"
shortcut="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Kelvane.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvane'
# Silent runs end when every program of the prefix has (an uninstaller goes on from a copy).
run_silently() { timeout 300 wine "$@" > /dev/null 2>&1; timeout 300 wineserver -w; }

for round in install "install over it"; do
    run_silently "$setup" /S
    [ -f "$installed/kelvane.exe" ] || { echo "FAIL ($round): nothing in $installed" >&2; exit 1; }
    [ -f "$installed/uninstall.exe" ] || { echo "FAIL ($round): no uninstaller" >&2; exit 1; }
    [ -f "$shortcut" ] || { echo "FAIL ($round): no Start menu shortcut" >&2; exit 1; }
    wine reg query "$key" > "$work/entry" 2>/dev/null ||
        { echo "FAIL ($round): no uninstall entry $key" >&2; exit 1; }
    for value in DisplayName DisplayVersion Publisher DisplayIcon InstallLocation \
                 UninstallString QuietUninstallString EstimatedSize NoModify NoRepair; do
        grep -q "$value" "$work/entry" ||
            { echo "FAIL ($round): the entry lacks $value" >&2; cat "$work/entry" >&2; exit 1; }
    done
    # An install over an earlier one leaves the setup that the program kept.
    wine reg query "$kept" > "$work/kept" 2>/dev/null ||
        { echo "FAIL ($round): the setup lost the kept setup" >&2; exit 1; }
    grep -q 'Adapter.*REG_SZ.*DMX Open' "$work/kept" ||
        { echo "FAIL ($round): the kept setup changed" >&2; cat "$work/kept" >&2; exit 1; }
    version=$(basename "$zip" | sed -n 's/^kelvane-\(.*\)-windows-x64\.zip$/\1/p')
    for expected in 'QuietUninstallString.*uninstall.exe" /S' "DisplayVersion.*REG_SZ.*$version" \
                    'InstallLocation.*REG_SZ.*Programs\\Kelvane' 'DisplayName.*REG_SZ.*Kelvane' \
                    'EstimatedSize.*REG_DWORD.*0x0*[1-9a-f]' 'NoModify.*REG_DWORD.*0x1'; do
        grep -q "$expected" "$work/entry" ||
            { echo "FAIL ($round): the entry lacks $expected" >&2; cat "$work/entry" >&2; exit 1; }
    done
done
check_licences "$installed"
# The installed files are the zip's, and the uninstaller.
(cd "$folder" && find . -type f | sort) > "$work/zipped"
(cd "$installed" && find . -type f ! -name uninstall.exe | sort) > "$work/installed"
diff "$work/zipped" "$work/installed" > /dev/null ||
    { echo "FAIL: the installed files differ from the zip's" >&2; diff "$work/zipped" "$work/installed" >&2; exit 1; }
version_answer "$installed/kelvane.exe"

run_silently "$installed/uninstall.exe" /S
[ ! -e "$installed" ] ||
    { echo "FAIL: the uninstaller left $(find "$installed" | head -n 5)" >&2; exit 1; }
[ ! -e "$shortcut" ] || { echo "FAIL: the uninstaller left the shortcut" >&2; exit 1; }
if wine reg query "$key" > /dev/null 2>&1; then
    echo "FAIL: the uninstaller left the entry $key" >&2
    exit 1
fi
if wine reg query 'HKCU\Software\Kelvane' > /dev/null 2>&1; then
    echo "FAIL: the uninstaller left the kept setup under HKCU\Software\Kelvane" >&2
    exit 1
fi
echo "The setup program installed silently (files, entry, shortcut), installed over itself, and"
echo "its uninstaller removed everything, the kept setup too."
