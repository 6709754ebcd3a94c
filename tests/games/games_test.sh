#!/usr/bin/env bash
# The game stacks and kavrojoy's six joysticks on a Debian 12 machine booted with
# systemd: the .deb that cpack makes from BUILD_DIR installed there, the user at the
# seat running kavrojoy on a simulated interface, and SDL, MAME, Godot, RetroArch,
# Wine, Firefox and Chromium, Debian 12's own, under Xvfb as that user while the
# checks inside the machine close and open the switches. One machine for every stack, built by the system test's make-machine
# with the stacks' packages and booted once by its run-machine. Needs root,
# mmdebstrap and Debian's mirror.
# Usage: games_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
system=$here/../system
build=$(cd "$1" && pwd)
work=$build/tests/games
mkdir -p "$work"
deb=$("$system/make-deb" "$build" "$work/out" 2>&1) || { echo "$deb"; exit 1; }
[ -x "$build/tests/kernel/sdlprobe" ] ||
  { echo "FAIL: $build/tests/kernel/sdlprobe was not built (SDL 2's files: run scripts/setup)"; exit 1; }
[ -f "$work/winprobe.exe" ] ||
  { echo "FAIL: $work/winprobe.exe was not built (MinGW-w64: run scripts/setup)"; exit 1; }
[ -f "$work/GAMEPORT.COM" ] ||
  { echo "FAIL: $work/GAMEPORT.COM was not built (nasm: run scripts/setup)"; exit 1; }

start=$(date +%s)
# The stacks, from Debian 12's packages: Xvfb for their screen, with Mesa's drivers
# for Godot's OpenGL; Wine with its 64-bit half only, and libSDL2 (which RetroArch
# brings), which Debian's Wine only recommends; the two browsers; DOSBox;
# input-remapper's daemon without its GTK window. Room for Wine's prefix and the
# stacks' logs (600 MiB to spare was too little).
MACHINE_PACKAGES=xvfb,xauth,libgl1-mesa-dri,mame,godot3,wine,wine64,firefox-esr,chromium,dosbox,input-remapper-daemon \
  MACHINE_SCREEN=1 MACHINE_ROOM=1500 "$system/make-machine" "$work/machine" "$here/checks" "$deb" \
  "$build/tests/kernel/sdlprobe" "$here/mame-inputs.lua" "$here/godot-pads.gd" \
  "$work/winprobe.exe" "$here/pads.html" "$work/GAMEPORT.COM" || {
  echo "FAIL: the Debian machine could not be built (above)"
  exit 1
}
echo "games: machine built in $(($(date +%s) - start)) s, $(du -m "$work/machine/disk.img" | cut -f1) MiB disk"

# A boot that hangs is cut off (Wine's first start alone may take minutes).
MACHINE_MEMORY=1536M exec "$system/boot-step" games "$work/machine" games 1800 "$work"
