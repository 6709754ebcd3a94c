#!/usr/bin/env bash
# The demo without a speaker: kavrocfg's tones fall back to the terminal bell, and
# tmux passes each ring on to the terminal attached to it, where the three outcomes
# of an attempt are told apart by their rings: learned once, taken twice, nothing
# closed five times. The first two come from switches alone, the last from a key.
# Usage: demo_bell_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
tmp=$(mktemp -d)
export KAVROTONE=bell
size=80x24
source "$(dirname "$0")/demo_helpers.sh"

# The rings that reached the attached terminal so far.
rings() { tr -cd '\a' <"$tmp/terminal" 2>/dev/null | wc -c; }

# Waits until the terminal has had $1 rings in all, for 10 s at most, then a
# little longer to see that no more follow.
wait_rings() {
  for _ in $(seq 100); do
    [ "$(rings)" -ge "$1" ] && break
    sleep 0.1
  done
  sleep 0.5
  [ "$(rings)" -eq "$1" ] || fail "$2: $(rings) rings in all, not $1"
}

"$source_dir/scripts/demo" --detached --size "$size" --sim "$tmp/demo.kavrosim" "$build_dir"
# A terminal of the demo's size attached to it, everything it is sent kept.
attach="stty cols ${size%x*} rows ${size#*x}; tmux -L kavro-demo attach -t kavro"
script -qfc "$attach" "$tmp/terminal" </dev/null >/dev/null 2>&1 &
wait_for 0 "     left"
for _ in $(seq 100); do
  [ "$(tmux_ list-clients -t kavro | wc -l)" -ge 1 ] && break
  sleep 0.1
done
[ "$(rings)" -eq 0 ] || fail "rings before any attempt"

# Joystick 1 left closed in the panel: kavrocfg learns it with no key.
tmux_ send-keys -t kavro:0.1 Left
wait_for 1 "  [L] f  r"
wait_for 0 "     right"
wait_rings 1 "learned"

# Left let go and closed again: taken now, for right.
tmux_ send-keys -t kavro:0.1 Left
wait_for 1 "   l  f  r"
wait_open_and_read
tmux_ send-keys -t kavro:0.1 Left
wait_for 1 "  [L] f  r"
wait_rings 3 "taken"

# Everything let go and a key in kavrocfg: the usual attempt, nothing closed.
tmux_ send-keys -t kavro:0.1 0
wait_for 1 "   l  f  r"
tmux_ send-keys -t kavro:0.0 Space
wait_rings 8 "nothing closed"
echo "demo bell: learned, taken and nothing closed rang 1, 2 and 5 times through tmux"
