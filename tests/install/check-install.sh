#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build into a scratch folder, as the package lays it out, and checks the files there.
#   check-install.sh CMAKE BUILD_DIR SOURCE_DIR VERSION WEB_ADDRESS ICON_CHECK
set -eu
cmake=$1 build=$2 source=$3 version=$4 web_address=$5 icon_check=$6
app_id=com.veltrano.Kelvane

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup test"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
stage="$work/root"
usr="$stage/usr"

# The package's prefix under DESTDIR, so the folder holds what the package holds.
DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Exactly these files: anything more would land in the package unnoticed.
cat >"$work/expected" <<EOF
./usr/bin/kelvane
./usr/lib/udev/rules.d/60-kelvane-ftdi.rules
./usr/share/applications/$app_id.desktop
./usr/share/doc/kelvane/changelog.gz
./usr/share/doc/kelvane/copyright
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/kelvane.1.gz
./usr/share/metainfo/$app_id.metainfo.xml
EOF
(cd "$stage" && find . ! -type d | LC_ALL=C sort) >"$work/found"
diff -u "$work/expected" "$work/found" || fail "the installed files differ from the expected ones"

if [ ! -x "$usr/bin/kelvane" ] || [ ! -s "$usr/bin/kelvane" ]; then
    fail "bin/kelvane is not an executable"
fi
cmp -s "$source/usb/60-kelvane-ftdi.rules" "$usr/lib/udev/rules.d/60-kelvane-ftdi.rules" \
    || fail "the installed udev rules are not usb/60-kelvane-ftdi.rules"

# The validators check each file alone; the names that tie them together are checked here.
desktop="$usr/share/applications/$app_id.desktop"
metainfo="$usr/share/metainfo/$app_id.metainfo.xml"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
program=${exec_line%% *}
if [ -z "$program" ] || [ ! -f "$usr/bin/$program" ] || [ ! -x "$usr/bin/$program" ]; then
    fail "Exec=$exec_line names no installed program"
fi
icon=$(sed -n 's/^Icon=//p' "$desktop")
icon_file="$usr/share/icons/hicolor/scalable/apps/$icon.svg"
[ -f "$icon_file" ] || fail "Icon=$icon names no installed icon"
for line in "<release version=\"$version\" date=\"" "<url type=\"homepage\">$web_address</url>" \
    "<binary>$program</binary>"; do
    grep -qF "$line" "$metainfo" || fail "the metainfo lacks: $line"
done
if grep -n '@[A-Z_]*@' "$metainfo"; then fail "the metainfo has placeholders left"; fi

# desktop-file-validate fails on errors only; its warnings and hints fail here too.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
# validate-tree runs the checks of `validate` on each metainfo file of the tree and also finds
# the desktop file of the launchable; --strict fails on infos too (an unknown tag is one).
appstreamcli validate-tree --no-net --strict "$stage" || fail "appstreamcli validate-tree"
"$icon_check" "$icon_file" || fail "icon check"

# The manual page: formatted as man shows it, with every warning of groff turned on.
page="$usr/share/man/man1/kelvane.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
[ -z "$warnings" ] || fail "the manual page: $warnings"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "SEE ALSO"; do
    zcat "$page" | grep -qx "\.SH $section" || fail "the manual page lacks its $section section"
done
zcat "$page" | grep -qF "Kelvane $version" || fail "the manual page does not name version $version"
# The changelog's entry is this version's, of the release date in the metainfo.
date=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$metainfo")
zcat "$usr/share/doc/kelvane/changelog.gz" | head -n 1 | grep -qF "kelvane ($version) " \
    || fail "the changelog's first entry is not version $version"
entry_date=$(zcat "$usr/share/doc/kelvane/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n 1)
[ "$(date -u -d "$entry_date" +%F)" = "$date" ] \
    || fail "the changelog's date ($entry_date) is not the release date $date"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$usr/share/doc/kelvane/copyright" || fail "the copyright file is not in Debian's format"
grep -qF "<project_license>MIT</project_license>" "$metainfo" || fail "the metainfo names no licence"
# Each screenshot is one of the pictures in docs/screenshots, under the web address.
shots=$(sed -n 's|.*<image type="source">\(.*\)</image>.*|\1|p' "$metainfo")
[ -n "$shots" ] || fail "the metainfo lists no screenshot"
for shot in $shots; do
    case "$shot" in
        "$web_address/screenshots/"*) ;;
        *) fail "the screenshot $shot is not under $web_address/screenshots/" ;;
    esac
    [ -f "$source/docs/screenshots/${shot##*/}" ] || fail "no docs/screenshots/${shot##*/}"
done
echo "installed layout, desktop entry, metainfo, icon, manual page and changelog: all good"
