#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package from a Release build of the program with cpack and runs lintian on
# it with every tag shown (errors, warnings, informational and pedantic ones): any tag fails.
# Overrides that the package carries, with their reasons, are honoured.
#   check-package.sh RELEASE_BUILD_DIR
set -eu
build=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in cpack lintian dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup test"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
package=$(find "$work" -maxdepth 1 -name 'kelvane_*.deb')
[ -n "$package" ] || fail "cpack made no package"
# Every kind of tag is shown and fails the run; an overridden tag is neither.
lintian --pedantic --display-info --display-experimental \
    --fail-on error,warning,info,pedantic,experimental "$package" >"$work/lintian" 2>&1 \
    || { grep -v '^running with root privileges' "$work/lintian" >&2; fail "lintian tags the package"; }
echo "$(basename "$package"): $(stat -c %s "$package") bytes; lintian --pedantic prints no tag"
