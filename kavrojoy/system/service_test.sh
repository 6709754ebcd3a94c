#!/usr/bin/env bash
# `cmake --install` puts kavrojoy's service and its udev rules where systemd and
# udev read them, and systemd-analyze accepts the service as installed.
# Usage: service_test.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v systemd-analyze >/dev/null; then
  echo "FAIL: no systemd-analyze: run scripts/setup"
  exit 1
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
unit=$prefix/lib/systemd/system/kavrojoy@.service
rules=$prefix/lib/udev/rules.d
for file in "$unit" "$rules/60-kavrojoy.rules" "$rules/74-kavrojoy-uaccess.rules"; do
  [ -f "$file" ] || { echo "FAIL: $file is not installed"; status=1; }
done
[ $status -eq 0 ] || exit 1
if ! grep -qx "ExecStart=$prefix/bin/kavrojoy %I" "$unit"; then
  echo "FAIL: the unit does not start the installed kavrojoy:"
  grep ExecStart "$unit"
  status=1
fi

# A template is verified as one of its instances.
instance=$prefix/kavrojoy@joy1.service
cp "$unit" "$instance"
if ! out=$(systemd-analyze verify --man=no "$instance" 2>&1) || [ -n "$out" ]; then
  echo "FAIL: systemd-analyze verify:"
  echo "$out"
  status=1
fi
exit $status
