#!/usr/bin/env bash
# The package's life on a Debian 12 machine booted with systemd: the .deb that cpack
# makes from BUILD_DIR, installed with apt on the running machine, then started,
# read at the seat, reloaded, reinstalled, started as ppdev loads, refused by the
# device policy, a second instance on the second port; after a reboot the enabled
# instance is there, then remove and purge. The machine is built once per run from
# Debian's packages (make-machine) and booted twice (run-machine); what the checks
# inside it write comes back here. Needs root, mmdebstrap and Debian's mirror.
# Usage: system_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$build/tests/system
mkdir -p "$work"
deb=$("$here/make-deb" "$build" "$work/out" 2>&1) || { echo "$deb"; exit 1; }

start=$(date +%s)
# The kernel tests' probes go into the machine: joyprobe moves the kernel's input
# numbers, sdlprobe shows what SDL 2 makes of the joysticks.
for probe in joyprobe sdlprobe; do
  [ -x "$build/tests/kernel/$probe" ] ||
    { echo "FAIL: $build/tests/kernel/$probe was not built (SDL 2's files: run scripts/setup)"; exit 1; }
done
# The README's command that takes a learned file to the service, as printed, for
# the user at the seat to run in the machine.
grep -o 'sudo install .*kavrojoy@joy1$' "$here/../../README.md" | head -1 >"$work/service-step"
[ -s "$work/service-step" ] || { echo "FAIL: README.md shows no command that takes ~/kavro/JOY1.cfg to the service"; exit 1; }
"$here/make-machine" "$work/machine" "$here/checks" "$deb" "$build/tests/kernel/joyprobe" \
  "$build/tests/kernel/sdlprobe" "$work/service-step" || {
  echo "FAIL: the Debian machine could not be built (above)"
  exit 1
}
echo "system: machine built in $(($(date +%s) - start)) s"

status=0
for step in install boot; do
  # A boot that hangs is cut off (the install step's RetroArch starts take minutes).
  limit=600
  [ "$step" = install ] && limit=1200
  "$here/boot-step" system "$work/machine" "$step" "$limit" "$work" || status=1
done
exit $status
