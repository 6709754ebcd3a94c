#!/usr/bin/env bash
# A manual page renders with man at 80 columns without a single warning, and names
# its program.  Usage: man_page_test.sh PAGE NAME
set -euo pipefail
page=$1
name=$2
export LC_ALL=C.UTF-8 MANWIDTH=80
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || {
  echo "man failed on $page: $warnings"
  exit 1
}
if [ -n "$warnings" ]; then
  echo "man warns about $page:"
  echo "$warnings"
  exit 1
fi
text=$(man -l "$page" 2>/dev/null)
if ! grep -A1 '^NAME' <<<"$text" | grep -q "^ *$name - "; then
  echo "$page: its NAME section does not name $name"
  echo "$text" | head -5
  exit 1
fi
