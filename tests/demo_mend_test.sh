#!/usr/bin/env bash
# A mislearned control mended in the demo's check step, as a newcomer does it: in a
# terminal of 80 x 25 with a fresh home, joystick 1 learned with up and down the
# wrong way round (the stick pulled back taken for up, as a pilot holds one), which
# hands-free cannot see: each switch is free when it is moved, and both sound
# learned. The check step shows it (joystick 1 up lights "down"), and it is mended
# there by keys typed into the terminal, at a hand's pace: at most 10 keys and 15 s
# from the first key of the check step to the file saved, which is then byte for
# byte the file of a clean run.
# Usage: demo_mend_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
tmp=$(mktemp -d)
size=80x25
source "$(dirname "$0")/demo_helpers.sh"
unset KAVROPATH
file=$tmp/kavro/JOY1.cfg

start_in_terminal "$source_dir" "$build_dir"
learn_by_keys "Left Right Down Up f e"
wait_for 0 "Name of config file:"
wait_keyboard 0
type_keys joy1 Enter
wait_for 0 "JOY1.cfg on port 1 of the simulated interface"
clean_file >"$tmp/clean.cfg"
clean_file | sed 's/^2  1 u/2  1 d/; s/^3  1 d/3  1 u/' >"$tmp/swapped.cfg"
cmp "$file" "$tmp/swapped.cfg" || fail "JOY1.cfg holds: $(od -c "$file" 2>&1)"
wait_keyboard 1

# Each key of the mend, a hand's pause before it, counted; the check step's screen
# shown after each, as the person reads it.
keys=0
began=$(date +%s%N)
key() {
  sleep 0.3
  type_keys "$1"
  keys=$((keys + 1))
}
screen() {
  echo "--- after ${keys} keys ($1):"
  outer capture-pane -p | sed 's/ *$//'
}
screen "the check step"
titles_whole 0 1
key 1      # the panel to joystick 1
key Up     # joystick 1 up: kavroview lights down, and chooses it
wait_for 0 "[DOWN]"
wait_for 0 "Chosen: joystick 1's down."
screen "joystick 1 up lights down"
key Up
key Tab    # kavroview's pane, where Enter mends
wait_keyboard 0
key Enter
wait_for 0 "Learning joystick 1's down"
screen "Enter in kavroview"
key Tab    # back to the panel to move
wait_keyboard 1
wait_open_and_read
key Down   # joystick 1 down: its switch, held by up, which takes down's
wait_for 0 "Learned: joystick 1's down"
screen "joystick 1 down learned"
key Down
key Tab
wait_keyboard 0
key s
wait_for 0 "JOY1.cfg written successfully."
ms=$((($(date +%s%N) - began) / 1000000))
seconds=$((ms / 1000)).$(printf %03d $((ms % 1000)))
screen "saved"
cmp "$file" "$tmp/clean.cfg" || fail "the mended JOY1.cfg holds: $(od -c "$file" 2>&1)"
echo "demo mend: joystick 1's up and down swapped in learning, mended in the check step" \
  "in $keys keys and $seconds s; the file is byte for byte a clean run's"
[ "$keys" -le 10 ] || fail "the mend took $keys keys"
[ "$ms" -le 15000 ] || fail "the mend took $seconds s"

# On to the play step, and the end at its prompt.
type_keys q
if [ -w /dev/uinput ]; then
  wait_for 0 "Ctrl-C to stop"
  type_keys C-c
fi
wait_for 0 "e Enter: end the demo."
type_keys e Enter
for _ in $(seq 50); do
  outer capture-pane -p | grep -q "demo exit status" && break
  sleep 0.1
done
outer capture-pane -p -J | grep -q "demo exit status 0" || fail "the demo did not end at its prompt"
