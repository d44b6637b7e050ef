#!/bin/sh
# SPDX-License-Identifier: MIT
# The program's command line, on the real binary and with no display: --help and --version
# answer on standard output alone and exit 0, anything unknown is refused on standard error
# alone with exit code 1, and Qt's own options are left to Qt; each output byte for byte.
#   command-line-test.sh PROGRAM VERSION
set -eu
program=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-command-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
newline='
'

# check EXIT STANDARD_OUTPUT STANDARD_ERROR ARG...: the exit code, and each output byte for byte
# (a text read back through $(...) would lose its last line breaks).
check() {
    exit_expected=$1
    printf '%s' "$2" > "$work/out.expected"
    printf '%s' "$3" > "$work/err.expected"
    shift 3
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
    problem=""
    [ "$status" = "$exit_expected" ] || problem="exit $status, not $exit_expected"
    cmp -s "$work/out" "$work/out.expected" ||
        problem="$problem; standard output:$newline$(od -c "$work/out")"
    cmp -s "$work/err" "$work/err.expected" ||
        problem="$problem; standard error:$newline$(od -c "$work/err")"
    if [ -n "$problem" ]; then
        printf 'FAIL: kelvane %s: %s\n' "$*" "$problem" >&2
        failures=$((failures + 1))
    fi
}

# The answers on standard output alone: the version's one line, and the help, which names both
# options and nothing of Qt's.
answer="Kelvane $version$newline"
help="Usage: $program [options]
Sets the DMX start address of dimmer and controller boards.

Options:
  -h, --help, -?  Displays this help.
  -v, --version   Displays version information.
"
for option in --version -v; do check 0 "$answer" "" "$option"; done
for option in --help -h -?; do check 0 "$help" "" "$option"; done
# Qt's options are Qt's: recognised, and not refused, each one that Qt documents for a GUI
# program, with a value where it takes one, in both spellings; -session is what a desktop's
# session restore passes.
for option in platform platformpluginpath platformtheme plugin qmljsdebugger qwindowgeometry \
              qwindowicon qwindowtitle session display geometry title icon name style stylesheet; do
    check 0 "$answer" "" "-$option" value --version
    check 0 "$answer" "" "-$option=value" --version
done
for option in reverse widgetcount nograb dograb sync; do
    check 0 "$answer" "" "-$option" --version
done
check 0 "$answer" "" -platform offscreen -style=fusion -reverse --version
# Refused: exit code 1, one line on standard error that names the program, nothing on standard
# output. Each line: the refusal, then the arguments.
while IFS='|' read -r refusal arguments; do
    # The arguments are words apart.
    # shellcheck disable=SC2086
    check 1 "" "kelvane: $refusal$newline" $arguments
done <<'EOF'
Unknown option 'frobnicate'.|--frobnicate
Unknown option 'frobnicate'.|-frobnicate
Unknown option 'frobnicate'.|--version --frobnicate
Unexpected argument 'extra'.|extra
Unexpected value after '--version'.|--version=3
Missing value after '-platform'.|-platform
EOF
[ "$failures" -eq 0 ] || exit 1
echo "--help, --version, refused options and Qt's options: all as expected, byte for byte"
