#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows program as a user gets it: the zip of scripts/build-windows unpacked into a fresh
# wine prefix whose system folder holds nothing of ours but the fake driver (where the vendor's
# installer puts ftd2xx.dll). The program starts on a virtual display with the Windows platform
# plugin from its own folder, lists the fake's dongle, and ends with code 0 when its window is
# closed (WM_CLOSE, as the close box sends it), its setup kept in the user's registry; while it
# runs it holds its mutex in the session and the user's in the Global namespace. The zip
# carries the licences, and the program answers its command line into redirected outputs, each
# answer byte for byte on its own output. Then the setup program beside the zip: silently, over
# an earlier version made by BUILD_WINDOWS from a file list with one file more (under names with
# $ in them), whose uninstaller removes that file; over itself; not at all while the installed
# Kelvane runs (exit code 2, every file and the entry as they were, and the same from the
# uninstaller), and again once it is closed. NAMED_MUTEX (named_mutex.cpp) plays the running
# Kelvanes that this session cannot see otherwise: one started as administrator, whose mutex
# refuses the setup, and one in another session of the user; the setup and the uninstaller
# refuse both, and not another user's. The uninstaller removes all it installed, the kept setup
# too, and leaves the files the user put into the folder.
#   deployed-program-test.sh ZIP FAKE_FTD2XX_DLL BUILD_WINDOWS NAMED_MUTEX
set -eu
zip=$1
fake=$2
build_windows=$3
named_mutex=$4
if [ ! -f "$zip" ]; then
    echo "no $zip: scripts/build-windows makes it" >&2
    exit 1
fi
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
unset WINEPATH
xvfb=""
writer=""
cleanup() {
    [ -z "$writer" ] || kill "$writer" 2>/dev/null || true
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

# The user's SID, as the prefix lists the user's profile, and the mutex that this user's
# Kelvanes hold in the Global namespace from any session.
profiles='HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList'
sid=$(wine reg query "$profiles" 2>/dev/null | tr -d '\r' |
      sed -n 's/^HKEY_LOCAL_MACHINE\\.*\\ProfileList\\\(S-1-5-21-[-0-9]*\)$/\1/p')
[ "$(printf '%s\n' "$sid" | grep -c .)" = 1 ] ||
    { echo "FAIL: not one user's profile in $profiles: '$sid'" >&2; exit 1; }
user_mutex="Global\\Kelvane.Running.$sid"
# looked_up NAME EXPECTED WHEN: the mutex NAME, looked for as the setup does, "exists", "denied"
# or is "absent".
looked_up() {
    found=$(timeout 60 wine "$named_mutex" look "$1" 2>/dev/null | tr -d '\r') || true
    [ "$found" = "$2" ] || { echo "FAIL: $3, the mutex $1 is '$found', not '$2'" >&2; exit 1; }
}

# A GUI program with both outputs redirected: each answer goes to its own, byte for byte, and
# nothing to the other.
version=$(basename "$zip" | sed -n 's/^kelvane-\(.*\)-windows-x64\.zip$/\1/p')
newline='
'
# answer PROGRAM EXIT STANDARD_OUTPUT STANDARD_ERROR ARG...
answer() {
    answering=$1 exit_expected=$2
    printf '%s' "$3" > "$work/out.expected"
    printf '%s' "$4" > "$work/err.expected"
    shift 4
    status=0
    (cd "$work" && timeout 120 wine "$answering" "$@" > "$work/out" 2> "$work/err") || status=$?
    problem=""
    [ "$status" = "$exit_expected" ] || problem="exit code $status, not $exit_expected"
    cmp -s "$work/out" "$work/out.expected" ||
        problem="$problem; standard output:$newline$(od -c "$work/out")"
    cmp -s "$work/err" "$work/err.expected" ||
        problem="$problem; standard error:$newline$(od -c "$work/err")"
    [ -z "$problem" ] || { printf 'FAIL: %s %s: %s\n' "$answering" "$*" "$problem" >&2; exit 1; }
}
command_line_answers() {
    help="Usage: $(winepath -w "$1") [options]
Sets the DMX start address of dimmer and controller boards.

Options:
  -h, --help, -?  Displays this help.
  -v, --version   Displays version information.
"
    answer "$1" 0 "Kelvane $version$newline" "" --version
    answer "$1" 0 "$help" "" --help
    answer "$1" 1 "" "kelvane.exe: Unknown option 'frobnicate'.$newline" --frobnicate
    answer "$1" 1 "" "kelvane.exe: Unexpected argument 'extra'.$newline" extra
}
command_line_answers "$program"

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
# Starts a program of the prefix in the background and waits until its window has listed the
# fake's dongle; its exit code goes to $work/status.
start_and_wait() {
    : > "$work/calls.log"
    rm -f "$work/status"
    (cd "$work" && wine "$1" > "$work/program.log" 2>&1
     echo "$?" > "$work/status") &
    waited=0
    until grep -q 'FT_ListDevices(0, serial number)' "$work/calls.log"; do
        sleep 1
        waited=$((waited + 1))
        if [ -f "$work/status" ] || [ "$waited" -ge 120 ]; then
            echo "FAIL: $1 did not list the fake's dongle; it said:" >&2
            cat "$work/program.log" >&2
            exit 1
        fi
    done
}
# Closes the program's window as the close box does (WM_CLOSE) and waits until it has ended.
close_program() {
    timeout 60 wine taskkill /im kelvane.exe > /dev/null 2>&1 || true
    waited=0
    until [ -f "$work/status" ]; do
        sleep 1
        waited=$((waited + 1))
        [ "$waited" -lt 60 ] || { echo "FAIL: the program did not end when its window was closed" >&2; exit 1; }
    done
}
start_and_wait "$program"
for name in Kelvane.Running "$user_mutex"; do
    looked_up "$name" exists "while the program runs"
done
sleep 2
close_program
for name in Kelvane.Running "$user_mutex"; do
    looked_up "$name" absent "once the program has ended"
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

# An earlier version: the same files and one more, in a folder of its own, both named with what
# NSIS would expand at build time ($%...%, ${...}) or at install time ($0, $(...), $$), made
# from a folder whose own path has them too. Its uninstaller is one of the versions that did
# not look for a running Kelvane: only the setup's own look keeps it from removing files that
# are in use.
earlier="$work/earlier \$%TEMP%\${PRODUCT}"
cp -R "$folder" "$earlier"
dropped='dropped $0${PRODUCT}/$%TEMP%$(^Name)$$.txt'
mkdir "$earlier/${dropped%/*}"
echo "shipped by the earlier version alone" > "$earlier/$dropped"
script="$(dirname "$build_windows")/../packaging/windows/kelvane.nsi"
grep -v '^ *Call un\.WaitUntilClosed$' "$script" > "$work/earlier.nsi"
[ "$(grep -c WaitUntilClosed "$script")" -gt "$(grep -c WaitUntilClosed "$work/earlier.nsi")" ] ||
    { echo "FAIL: the uninstaller's look for a running Kelvane is not where it was" >&2; exit 1; }
"$build_windows" setup "$earlier" 1.5.0.0 "$work/earlier-setup.exe" "$work/earlier.nsi" \
    > "$work/makensis.log" 2>&1 ||
    { echo "FAIL: no setup of the earlier version" >&2; cat "$work/makensis.log" >&2; exit 1; }
run_silently "$work/earlier-setup.exe" /S
[ -f "$installed/$dropped" ] || {
    echo "FAIL: the earlier version did not install $dropped; it installed:" >&2
    (cd "$installed" && find . -type f) >&2
    exit 1
}
wine reg query "$key" /v DisplayVersion 2>/dev/null | grep -q 'REG_SZ *1\.5\.0\.0' ||
    { echo "FAIL: the earlier version's entry lacks its version" >&2; exit 1; }
# Files of the user's own in the folder and in a folder the setup made.
user_files="notes.txt platforms/mine.txt"
for file in $user_files; do echo "the user's" > "$installed/$file"; done

# What is installed: each file and folder with its size and the time of its last change, the
# entry and the shortcut.
snapshot() {
    (cd "$installed" && find . -exec stat -c '%n %s %z' {} + | sort)
    wine reg query "$key" 2>&1
    stat -c '%n %s %z' "$shortcut"
}
# The installed Kelvane runs until close_installed; the setup and the uninstaller that refuse
# (refused WHAT ARG...) end with exit code 2 and leave the install as it was.
start_installed() {
    start_and_wait "$installed/kelvane.exe"
    snapshot > "$work/before"
}
refused() {
    what=$1
    shift
    status=0
    timeout 300 wine "$@" > /dev/null 2>&1 || status=$?
    [ "$status" = 2 ] || {
        echo "FAIL: with Kelvane running, the $what ended with exit code $status, not 2" >&2
        exit 1
    }
    snapshot > "$work/after"
    diff "$work/before" "$work/after" > /dev/null || {
        echo "FAIL: with Kelvane running, the $what changed the install:" >&2
        diff "$work/before" "$work/after" >&2
        exit 1
    }
}
close_installed() {
    [ ! -f "$work/status" ] || { echo "FAIL: the installed program ended by itself" >&2; exit 1; }
    close_program
}
start_installed
refused "setup over an earlier version" "$setup" /S
close_installed

# Closed, it is replaced, and replaced again.
for round in "install over an earlier version" "install over itself"; do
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
    for expected in 'QuietUninstallString.*uninstall.exe" /S' "DisplayVersion.*REG_SZ.*$version" \
                    'InstallLocation.*REG_SZ.*Programs\\Kelvane' 'DisplayName.*REG_SZ.*Kelvane' \
                    'EstimatedSize.*REG_DWORD.*0x0*[1-9a-f]' 'NoModify.*REG_DWORD.*0x1'; do
        grep -q "$expected" "$work/entry" ||
            { echo "FAIL ($round): the entry lacks $expected" >&2; cat "$work/entry" >&2; exit 1; }
    done
    # The installed files are the zip's, the uninstaller and the user's: the earlier version's
    # uninstaller took the file that this version does not ship, and its folder.
    (cd "$folder" && find . -type f && printf './%s\n' uninstall.exe $user_files) | sort \
        > "$work/expected"
    (cd "$installed" && find . -type f | sort) > "$work/installed"
    diff "$work/expected" "$work/installed" > /dev/null || {
        echo "FAIL ($round): not the zip's files, the uninstaller and the user's files:" >&2
        diff "$work/expected" "$work/installed" >&2
        exit 1
    }
done
check_licences "$installed"
command_line_answers "$installed/kelvane.exe"

# The Kelvanes that this session sees by their mutexes alone, which the helper holds (hold NAME
# open|denied) until it is let go: one started as administrator holds its mutex in the session
# with a security that refuses this user (looked up, it is "denied", or this wine would not show
# the case); one in another session of this user holds only the Global one, from another
# session as administrator with such a security too; another user's Kelvane does not count.
# The helper's input is a pipe whose one writer is a process of its own (no program of the
# prefix inherits it, so letting go ends it).
hold() {
    rm -f "$work/holder" "$work/held"
    mkfifo "$work/holder"
    wine "$named_mutex" hold "$1" "$2" < "$work/holder" > "$work/held" 2>&1 &
    holder=$!
    sleep 3600 > "$work/holder" &
    writer=$!
    waited=0
    until grep -q '^held' "$work/held"; do
        sleep 1
        waited=$((waited + 1))
        if ! kill -0 "$holder" 2>/dev/null || [ "$waited" -ge 60 ]; then
            echo "FAIL: the helper did not hold $1; it said:" >&2
            cat "$work/held" >&2
            exit 1
        fi
    done
}
let_go() {
    kill "$writer"
    { wait "$writer"; } 2>/dev/null || true
    writer=""
    wait "$holder" || { echo "FAIL: the helper ended with an error" >&2; exit 1; }
}
for case in "Kelvane.Running denied" "$user_mutex open" "$user_mutex denied"; do
    name=${case% *}
    access=${case##* }
    hold "$name" "$access"
    expected=exists
    [ "$access" = open ] || expected=denied
    looked_up "$name" "$expected" "held by the helper"
    snapshot > "$work/before"
    refused "setup over the mutex $name ($access)" "$setup" /S
    refused "uninstaller over the mutex $name ($access)" "$installed/uninstall.exe" /S \
        "_?=$(winepath -w "$installed")"
    let_go
done
other_user_mutex="Global\\Kelvane.Running.${sid%-*}-$((${sid##*-} + 1))"
hold "$other_user_mutex" open
snapshot > "$work/before"
status=0
timeout 300 wine "$setup" /S > /dev/null 2>&1 || status=$?
[ "$status" = 0 ] || {
    echo "FAIL: another user's Kelvane ($other_user_mutex) stopped the setup: exit code $status" >&2
    exit 1
}
snapshot > "$work/after"
! diff "$work/before" "$work/after" > /dev/null ||
    { echo "FAIL: the setup ended with exit code 0 but installed nothing" >&2; exit 1; }
let_go

# This version's setup and uninstaller leave a running Kelvane alone by themselves.
start_installed
refused setup "$setup" /S
refused uninstaller "$installed/uninstall.exe" /S "_?=$(winepath -w "$installed")"
close_installed

# Closed, it is uninstalled: the uninstaller removes what it installed, and leaves the user's
# files and their folders.
run_silently "$installed/uninstall.exe" /S
(printf '.\n./platforms\n' && printf './%s\n' $user_files) | sort > "$work/expected"
(cd "$installed" && find . | sort) > "$work/left"
diff "$work/expected" "$work/left" > /dev/null || {
    echo "FAIL: the uninstaller did not leave exactly the user's files:" >&2
    diff "$work/expected" "$work/left" >&2
    exit 1
}
[ ! -e "$shortcut" ] || { echo "FAIL: the uninstaller left the shortcut" >&2; exit 1; }
if wine reg query "$key" > /dev/null 2>&1; then
    echo "FAIL: the uninstaller left the entry $key" >&2
    exit 1
fi
if wine reg query 'HKCU\Software\Kelvane' > /dev/null 2>&1; then
    echo "FAIL: the uninstaller left the kept setup under HKCU\Software\Kelvane" >&2
    exit 1
fi
echo "The setup program refused to install over a running Kelvane and changed nothing, as did"
echo "the uninstaller; once it was closed, the setup installed silently (files, entry, shortcut)"
echo "over an earlier version, whose uninstaller removed the file it alone shipped, and over"
echo "itself; the uninstaller removed everything it installed, the kept setup too, and left the"
echo "user's files."
