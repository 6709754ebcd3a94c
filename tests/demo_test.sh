#!/usr/bin/env bash
# The demo of `make run` end to end, in the background at two terminal sizes: both
# programs come up in their panes on one simulated interface, kavrocfg hands-free
# learns a switch closed and opened in kavrosim with no key, the panel closes one
# switch at a time as a joystick does, the notes name the configuration folder and
# say how to learn, kavrocfg's end leads on to kavrojoy, and q in kavrosim ends the
# demo with every process of it gone.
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

  wait_for 0 "Move the joystick as asked below, then let go."
  wait_for 1 "0 release all  o one at a time: on   p port  b port on/off  q quit"
  title=$(tmux_ display-message -p -t kavro:0.0 '#{pane_title}')
  [[ $title == *hands-free*"$KAVROPATH"* ]] ||
    fail "kavrocfg's pane does not say hands-free and name $KAVROPATH: '$title'"
  title=$(tmux_ display-message -p -t kavro:0.1 '#{pane_title}')
  [[ $title == *"close a switch here, then open it: kavrocfg learns it"* ]] ||
    fail "kavrosim's pane does not say how kavrocfg learns: '$title'"

  # One above the other on a small terminal, side by side on a wide one; the
  # panel whole either way, kavrocfg's prompt on one line.
  geometry=$(tmux_ list-panes -t kavro -F '#{pane_left},#{pane_top},#{pane_width}x#{pane_height}' |
             tr '\n' ' ')
  case $size in
    80x24) expected="0,1,80x10 0,12,80x11 " ;;
    160x40) expected="0,1,93x38 94,1,66x38 " ;;
  esac
  [ "$geometry" = "$expected" ] || fail "panes are '$geometry', not '$expected'"

  # Joystick 1 left closed in the panel and no key: kavrocfg, watching the port
  # thousands of reads a second, learns it and names the next control. The panel
  # shows the switch still closed until its key opens it.
  tmux_ send-keys -t kavro:0.1 Left
  wait_for 0 "     right"
  wait_for 1 "  [L] f  r"
  for _ in $(seq 50); do
    tmux_ capture-pane -p -t kavro:0.1 | grep -qE 'reads +[0-9]+ [0-9.]+k/s' && break
    sleep 0.1
  done
  tmux_ capture-pane -p -t kavro:0.1 | grep -qE 'reads +[0-9]+ [0-9.]+k/s' ||
    fail "the panel never showed kavrocfg reading the port thousands of times a second"

  # Right while left is still held: one at a time, left lets go as right closes,
  # but kavrocfg waits for every switch open before it learns again.
  tmux_ send-keys -t kavro:0.1 Right
  wait_for 1 "   l  f [R]"
  sleep 0.5
  if tmux_ capture-pane -p -t kavro:0.0 | grep -q '^     up'; then
    fail "kavrocfg learned a switch closed while the last was still held"
  fi
  wait_for 0 "Let go of every switch first, then move again."
  tmux_ send-keys -t kavro:0.1 Right
  wait_for 1 "   l  f  r"
  tmux_ send-keys -t kavro:0.1 Right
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
