#!/bin/sh
# SPDX-License-Identifier: MIT
# The program's command line, on the real binary and with no display: --help and --version
# answer on standard output and exit 0, anything unknown is refused on standard error with a
# non-zero exit, and Qt's own options are left to Qt.
#   command-line-test.sh PROGRAM VERSION
set -eu
program=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-command-line.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# check EXIT STANDARD_OUTPUT_START STANDARD_ERROR ARG...
check() {
    exit_expected=$1 out_expected=$2 err_expected=$3
    shift 3
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    problem=""
    [ "$status" = "$exit_expected" ] || problem="exit $status, not $exit_expected"
    case "$out" in
        "$out_expected"*) ;;
        *) problem="$problem; standard output: [$out]" ;;
    esac
    [ "$err" = "$err_expected" ] || problem="$problem; standard error: [$err]"
    if [ -n "$problem" ]; then
        echo "FAIL: kelvane $*: $problem" >&2
        failures=$((failures + 1))
    fi
}

check 0 "Kelvane $version" "" --version
check 0 "Kelvane $version" "" -v
check 0 "Usage: " "" --help
check 0 "Usage: " "" -h
# Qt's options are Qt's: recognised, and not refused, each one that Qt documents for a GUI
# program, with a value where it takes one, in both spellings; -session is what a desktop's
# session restore passes.
for option in platform platformpluginpath platformtheme plugin qmljsdebugger qwindowgeometry \
              qwindowicon qwindowtitle session display geometry title icon name style stylesheet; do
    check 0 "Kelvane $version" "" "-$option" value --version
    check 0 "Kelvane $version" "" "-$option=value" --version
done
for option in reverse widgetcount nograb dograb sync; do
    check 0 "Kelvane $version" "" "-$option" --version
done
check 0 "Kelvane $version" "" -platform offscreen -style=fusion -reverse --version
check 1 "" "kelvane: Unknown option 'frobnicate'." --frobnicate
check 1 "" "kelvane: Unexpected argument 'extra'." extra

# The help names both options and nothing of Qt's.
env -u DISPLAY "$program" --help >"$work/help"
for line in "-h, --help" "-v, --version"; do
    grep -qF -- "$line" "$work/help" || { echo "FAIL: --help lacks $line" >&2; failures=1; }
done
if grep -q -- "-platform\|-style" "$work/help"; then
    echo "FAIL: --help shows Qt's options" >&2
    failures=1
fi
[ "$failures" -eq 0 ] || exit 1
echo "--help, --version, unknown options and Qt's options: all as expected"
