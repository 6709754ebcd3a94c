#!/usr/bin/env bash
# The demo of `make run` end to end, in the background at two terminal sizes: both
# programs come up in their panes on one simulated interface, a switch held in
# kavrosim is what kavrocfg learns, the panel closes one switch at a time as a
# joystick does, the note names the configuration folder, kavrocfg's end leads on
# to kavrojoy, and q in kavrosim ends the demo with every process of it gone.
# Usage: demo_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
tmp=$(mktemp -d)
export KAVROTONE=off
size=""
source "$(dirname "$0")/demo_helpers.sh"

for size in 80x24 160x40; do
  "$source_dir/scripts/demo" --detached --size "$size" --sim "$tmp/demo.kavrosim" "$build_dir"

  wait_for 0 "Press any key when you have moved the joystick as requested!"
  wait_for 1 "0 release all  o one at a time: on   p port  b port on/off  q quit"
  title=$(tmux_ display-message -p -t kavro:0.0 '#{pane_title}')
  [[ $title == *"$KAVROPATH"* ]] || fail "kavrocfg's pane does not name $KAVROPATH: '$title'"

  # One above the other on a small terminal, side by side on a wide one; the
  # panel whole either way, kavrocfg's prompt on one line.
  geometry=$(tmux_ list-panes -t kavro -F '#{pane_left},#{pane_top},#{pane_width}x#{pane_height}' |
             tr '\n' ' ')
  case $size in
    80x24) expected="0,1,80x10 0,12,80x11 " ;;
    160x40) expected="0,1,93x38 94,1,66x38 " ;;
  esac
  [ "$geometry" = "$expected" ] || fail "panes are '$geometry', not '$expected'"

  # Joystick 1 left held in the panel, any key in kavrocfg: learned, and the next
  # control named; kavrocfg's scan stopped at address 0, as the panel shows.
  tmux_ send-keys -t kavro:0.1 Left
  wait_for 1 "  [L] f  r"
  tmux_ send-keys -t kavro:0.0 Space
  wait_for 0 "     right"
  wait_for 1 "data 0x10  address 0  selected"

  # Right while left is still held: one at a time, left lets go, so right is
  # what kavrocfg finds and learns.
  tmux_ send-keys -t kavro:0.1 Right
  wait_for 1 "   l  f [R]"
  tmux_ send-keys -t kavro:0.0 Space
  wait_for 0 "     up"

  # kavrocfg stopped with Ctrl-C: its pane says where the files lead, kavrojoy.
  tmux_ send-keys -t kavro:0.0 C-c
  wait_for 0 "kavrocfg ended (exit status 255)"
  wait_for 0 "Next, play: KAVROPATH=$KAVROPATH $build_dir/kavrojoy/kavrojoy NAME"

  pids=$(tmux_ list-panes -t kavro -F '#{pane_pid}')
  pids="$pids $(for pid in $pids; do pgrep -P "$pid" || true; done)"
  tmux_ send-keys -t kavro:0.1 q
  for _ in $(seq 100); do
    tmux_ has-session -t kavro 2>/dev/null || break
    sleep 0.1
  done
  if tmux_ has-session -t kavro 2>/dev/null; then fail "q in kavrosim did not end the demo"; fi
  for _ in $(seq 50); do
    alive=""
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  [ -z "$alive" ] || fail "processes of the demo still run:$alive"
done
echo "demo: both layouts came up, learned a switch and ended cleanly"
