#!/usr/bin/env bash
# The demo of `make run` in the background at two terminal sizes: both programs
# come up in their panes on one simulated interface, a second demo is refused,
# kavrocfg hands-free learns a switch closed and opened in kavrosim with no key, the
# panel closes one switch at a time as a joystick does, the notes name the
# configuration folder and say how to learn, Ctrl-C in kavrocfg says so and how to
# learn by hand, q and Escape in kavrosim end nothing, and Ctrl-Q ends the demo
# once confirmed, with every process of it gone. (tests/demo_newcomer_test.sh goes
# through the three steps as a person does.)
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

  wait_for 0 "Move the joystick as asked, then let go. Backspace goes back."
  wait_for 1 "0 release all  o one at a time: on   p port  b port on/off"
  if refused=$("$source_dir/scripts/demo" --detached --size "$size" --sim "$tmp/other.kavrosim" \
                 "$build_dir" 2>&1); then
    fail "a second demo started beside the first"
  fi
  [[ $refused == *"a demo of yours is already running"*"tmux -L kavro-demo attach -t kavro"* ]] ||
    fail "the second demo said: $refused"
  [ ! -e "$tmp/other.kavrosim" ] || fail "the second demo made an interface file"
  title=$(tmux_ display-message -p -t kavro:0.0 '#{pane_title}')
  [[ $title == *hands-free*"~/configs" ]] ||
    fail "kavrocfg's pane does not say hands-free and name ~/configs: '$title'"
  title=$(tmux_ display-message -p -t kavro:0.1 '#{pane_title}')
  [[ $title == *"close a switch and open it"* ]] ||
    fail "kavrosim's pane does not say how kavrocfg learns: '$title'"

  # Both titles whole on the pane borders, as a terminal of the demo's size
  # attached to it shows them; that terminal stays, for the keys tmux takes.
  tmux -L kavro-outer -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" \
    "TMUX= tmux -L kavro-demo attach -t kavro"
  for _ in $(seq 50); do
    drawn=$(tmux -L kavro-outer capture-pane -p)
    [[ $drawn == *"Ctrl-Q: end the demo"* ]] && break
    sleep 0.1
  done
  for title in "Step 1 of 3, learn: kavrocfg hands-free; files go to ~/configs" \
               "kavrosim: close a switch and open it; back: Tab, Backspace"; do
    [[ $drawn == *" $title "* ]] || fail "the title '$title' is cut on the screen: $drawn"
  done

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
  wait_for 0 "Let go first: address 1, paper-end is closed."
  tmux_ send-keys -t kavro:0.1 Right
  wait_for 1 "   l  f  r"
  wait_open_and_read
  tmux_ send-keys -t kavro:0.1 Right
  wait_for 0 "     up"

  # Back one control as the panel's title says, typed where the keyboard is: Tab
  # to kavrocfg's pane, Backspace there, and right is asked again.
  tmux -L kavro-outer send-keys Tab BSpace
  for _ in $(seq 50); do
    tmux_ capture-pane -p -t kavro:0.0 | grep -q '^     up' || break
    sleep 0.1
  done
  if tmux_ capture-pane -p -t kavro:0.0 | grep -q '^     up'; then
    fail "Tab and Backspace did not go back to right"
  fi
  tmux -L kavro-outer send-keys Tab

  # kavrocfg stopped with Ctrl-C: its pane says so and how to learn by hand, on
  # the demo's interface.
  tmux_ send-keys -t kavro:0.0 C-c
  wait_for 0 "kavrocfg was stopped with Ctrl-C before it saved a file."
  wait_for 0 "KAVROSIM=~/demo.kavrosim KAVROPATH=~/configs"
  wait_for 0 "$build_dir/kavrocfg/kavrocfg --hands-free"
  wait_for 0 "Enter: learn again.  e Enter: end the demo."

  # q and Escape in the panel end nothing; Ctrl-Q asks first, and only y ends it.
  pids=$(tmux_ list-panes -t kavro -F '#{pane_pid}')
  pids="$pids $(for pid in $pids; do pgrep -P "$pid" || true; done)"
  tmux_ send-keys -t kavro:0.1 q
  tmux_ send-keys -t kavro:0.1 Escape
  tmux -L kavro-outer send-keys C-q
  for _ in $(seq 50); do
    tmux -L kavro-outer capture-pane -p | grep -qF "End the demo? What kavrocfg has not saved is lost." &&
      break
    sleep 0.1
  done
  tmux -L kavro-outer capture-pane -p | grep -qF "End the demo?" || fail "Ctrl-Q asked nothing"
  tmux -L kavro-outer send-keys n
  sleep 0.5
  tmux_ has-session -t kavro 2>/dev/null || fail "q, Escape or Ctrl-Q and n ended the demo"
  tmux_ capture-pane -p -t kavro:0.1 | grep -qF "0 release all" || fail "q or Escape ended kavrosim"
  tmux -L kavro-outer send-keys C-q
  sleep 0.3
  tmux -L kavro-outer send-keys y
  for _ in $(seq 100); do
    tmux_ has-session -t kavro 2>/dev/null || break
    sleep 0.1
  done
  if tmux_ has-session -t kavro 2>/dev/null; then fail "Ctrl-Q and y did not end the demo"; fi
  tmux -L kavro-outer kill-server 2>/dev/null || true
  for _ in $(seq 50); do
    alive=""
    for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive="$alive $pid"; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  [ -z "$alive" ] || fail "processes of the demo still run:$alive"
done
echo "demo: both layouts came up, a second demo was refused, a switch was learned and gone back" \
  "from with Tab and Backspace, q and" \
  "Escape in the panel ended nothing and Ctrl-Q ended the demo once confirmed"
