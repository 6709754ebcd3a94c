#!/usr/bin/env bash
# `cmake --install` puts every program in bin and its manual page in share/man/man1,
# where the shell and man find them once bin is on the PATH.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

export PATH="$prefix/bin:$PATH" LC_ALL=C.UTF-8
unset MANPATH
status=0
for program in kavrocfg porttest kavrosim kavrojoy kavroview; do
  found=$(command -v "$program" || true)
  if [ "$found" != "$prefix/bin/$program" ]; then
    echo "FAIL: $program is not installed in $prefix/bin (found: '$found')"
    status=1
  fi
  page=$(man -w "$program" 2>&1 || true)
  if [ "$page" != "$prefix/share/man/man1/$program.1" ]; then
    echo "FAIL: man finds no page of $program under $prefix (man -w: '$page')"
    status=1
  fi
done
exit $status
