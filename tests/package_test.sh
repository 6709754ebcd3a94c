#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` makes from the build folder: it holds what
# `cmake --install` installs, under /usr, the manual pages compressed, with the
# README, the copyright file and the changelog beside them; its dependencies come
# from the programs' libraries and apt can meet them; and lintian finds no error.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

(cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1) || {
  cat "$tmp/cpack.log"
  exit 1
}
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: cpack made ${#debs[@]} packages"; exit 1; }
deb=${debs[0]}

# What the package holds, files and links, against what an install puts under a
# prefix of /usr: the same paths, with the manual pages compressed.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$tmp/packed"
DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >/dev/null
(cd "$tmp/root" && find . ! -type d | sed 's|^\./||' |
   sed -E 's|^(usr/share/man/.*\.[1-9])$|\1.gz|' | sort) >"$tmp/installed"
if ! diff -u "$tmp/installed" "$tmp/packed"; then
  fail "the package does not hold what cmake --install installs (- installed, + packed)"
fi
for path in usr/bin/kavrocfg usr/bin/porttest usr/bin/kavrosim usr/bin/kavrojoy usr/bin/kavroview \
            usr/share/man/man1/kavrocfg.1.gz usr/share/man/man1/porttest.1.gz \
            usr/share/man/man1/kavrosim.1.gz usr/share/man/man1/kavrojoy.1.gz \
            usr/share/man/man1/kavroview.1.gz \
            usr/share/doc/kavro/README.md usr/share/doc/kavro/copyright \
            usr/share/doc/kavro/changelog.gz usr/bin/kavrojoy-retroarch \
            usr/share/man/man1/kavrojoy-retroarch.1.gz \
            usr/share/kavro/retroarch/kavro-joystick-{1,2,3,4,5,6}.cfg \
            usr/share/kavro/retroarch/kavro-port-{2,3}-joystick-{1,2,3,4,5,6}.cfg \
            usr/share/kavro/gamecontrollerdb.txt usr/share/kavro/input-remapper/kavro-arrows.json; do
  grep -qx "$path" "$tmp/packed" || fail "the package has no $path"
done

# The manual pages really are gzip files that man reads.
dpkg-deb -x "$deb" "$tmp/unpacked"
for page in "$tmp"/unpacked/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$page is no gzip file"
  MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q '^NAME' ||
    fail "man cannot read ${page#"$tmp"/unpacked/}"
done

# Dependencies worked out from the programs' libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libncursesw6 libasound2 libevdev2; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends has no $library: '$depends'"
done

# apt takes it: every dependency resolves on this machine, which built the programs.
if ! apt-get install --simulate "$deb" >"$tmp/apt" 2>&1 || ! grep -q '^Inst kavro ' "$tmp/apt"; then
  cat "$tmp/apt"
  fail "apt-get would not install the package"
fi

# lintian's verdict: no error (it exits 0 only then). Its other findings are shown,
# for the reader of the log.
lintian_status=0
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1 || lintian_status=$?
grep -v 'root privileges' "$tmp/lintian" || true
if [ $lintian_status -ne 0 ] || grep -q '^E: ' "$tmp/lintian"; then
  fail "lintian finds errors in the package (exit status $lintian_status)"
fi
[ $status -eq 0 ] && echo "package: $(basename "$deb") holds the install, lintian finds no error"
exit $status
