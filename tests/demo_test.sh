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

  wait_for 0 "Move the joystick as asked, then let go. Backspace goes back."
  wait_for 1 "0 release all  o one at a time: on   p port  b port on/off  q quit"
  title=$(tmux_ display-message -p -t kavro:0.0 '#{pane_title}')
  [[ $title == *hands-free*"~/configs" ]] ||
    fail "kavrocfg's pane does not say hands-free and name ~/configs: '$title'"
  title=$(tmux_ display-message -p -t kavro:0.1 '#{pane_title}')
  [[ $title == *"close a switch, open it again: kavrocfg learns it"* ]] ||
    fail "kavrosim's pane does not say how kavrocfg learns: '$title'"

  # Both titles whole on the pane borders, as a terminal of the demo's size
  # attached to it shows them.
  tmux -L kavro-outer -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" \
    "TMUX= tmux -L kavro-demo attach -t kavro"
  for _ in $(seq 50); do
    drawn=$(tmux -L kavro-outer capture-pane -p)
    [[ $drawn == *"q in kavrosim: end the demo"* ]] && break
    sleep 0.1
  done
  tmux -L kavro-outer kill-server
  for title in "Step 1 of 3, learn: kavrocfg hands-free; files go to ~/configs" \
               "kavrosim: close a switch, open it again: kavrocfg learns it"; do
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

  # kavrocfg stopped with Ctrl-C: its pane says how to check and play by hand, on
  # the demo's interface.
  tmux_ send-keys -t kavro:0.0 C-c
  wait_for 0 "kavrocfg ended (exit status 255) without saving a file."
  wait_for 0 "KAVROSIM=$tmp/demo.kavrosim KAVROPATH=$KAVROPATH $build_dir/kavrojoy/kavrojoy NAME"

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

# The three steps at 80 x 24: six joysticks learned through the panel's keys alone
# (and a key in kavrocfg for joystick 2's missing extra), the file checked in the
# live picture, then played; every command the demo prints then run as printed
# from another folder.
size=80x24
export KAVROTONE=log:$tmp/tones
: >"$tmp/tones"
"$source_dir/scripts/demo" --detached --size "$size" --sim "$tmp/demo.kavrosim" "$build_dir"
wait_for 1 "q quit"

# Waits until kavrocfg has sounded $1 tones in all: one for each control learned,
# three for an attempt that found nothing closed.
wait_tones() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/tones")" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "kavrocfg sounded $(wc -l <"$tmp/tones") tones, not $1"
}
tones=0
for joystick in 1 2 3 4 5 6; do
  tmux_ send-keys -t kavro:0.1 "$joystick"
  keys="Left Right Up Down f"
  # The panel wires the extra button of joysticks 1 and 3 only.
  if [ "$joystick" = 1 ] || [ "$joystick" = 3 ]; then keys="$keys e"; fi
  for key in $keys; do
    wait_open_and_read
    tmux_ send-keys -t kavro:0.1 "$key"  # closed: learned
    tones=$((tones + 1))
    wait_tones $tones
    tmux_ send-keys -t kavro:0.1 "$key"  # open again for the next
  done
  if [ "$joystick" = 2 ]; then
    sleep 0.5  # every switch open, then the key that passes the extra
    tmux_ send-keys -t kavro:0.0 Space
    tones=$((tones + 3))
    wait_tones $tones
  fi
done
wait_for 0 "Name of config file:"
tmux_ send-keys -t kavro:0.0 joy1 Enter

# Check: the live picture of the file just saved; joystick 4 right lights up.
wait_for 0 "JOY1.cfg on port 1 of the simulated interface"
title=$(tmux_ display-message -p -t kavro:0.0 '#{pane_title}')
[[ $title == "Step 2 of 3, check:"* ]] || fail "the check step's title is '$title'"
tmux_ send-keys -t kavro:0.1 4 Right
wait_for 0 "[RIGHT]"
tmux_ send-keys -t kavro:0.1 Right

# Play: kavrojoy on the same file and interface: where /dev/uinput cannot be used,
# its own line says why, and neither the file nor the port is the trouble.
tmux_ send-keys -t kavro:0.0 q
if [ -w /dev/uinput ]; then
  wait_for 0 "Ctrl-C to stop"
  tmux_ send-keys -t kavro:0.0 C-c
else
  wait_for 0 "uinput"
fi
# The prompt comes last, after the commands.
wait_for 0 "Enter: learn again.  c Enter: check JOY1."
shown=$(tmux_ capture-pane -p -J -S - -t kavro:0.0)
for wrong in "no configuration file" "printer port 1 does not exist" "cannot be opened"; do
  [[ $shown != *"$wrong"* ]] || fail "the play step says '$wrong'"
done

# Each printed command, run as printed from another folder.
mapfile -t commands < <(grep -E '^  (KAVROSIM=|man )' <<<"$shown" | tail -n 3)
[ "${#commands[@]}" -eq 3 ] || fail "the demo printed ${#commands[@]} commands, not 3"
mkdir -p "$tmp/elsewhere"
check_command=${commands[0]# }
check_command=${check_command# }
[[ $check_command == *"/kavroview/kavroview JOY1" ]] || fail "the check command is '$check_command'"
tmux -L kavro-check -f /dev/null new-session -d -x 80 -y 24 -c "$tmp/elsewhere" \
  "$check_command; echo exit status \$?; sleep 30"
for _ in $(seq 100); do
  tmux -L kavro-check capture-pane -p | grep -q "JOY1.cfg on port 1" && break
  sleep 0.1
done
tmux -L kavro-check send-keys q
for _ in $(seq 50); do
  tmux -L kavro-check capture-pane -p | grep -q "exit status" && break
  sleep 0.1
done
checked=$(tmux -L kavro-check capture-pane -p)
tmux -L kavro-check kill-server
[[ $checked == *"JOY1.cfg on port 1"*"exit status 0"* ]] ||
  fail "the printed check command, run from another folder, showed: $checked"
play_command=${commands[1]# }
play_command=${play_command# }
played=$(cd "$tmp/elsewhere" && timeout 3 bash -c "$play_command" 2>&1) || true
if [ -w /dev/uinput ]; then
  [[ $played == *"6 joysticks on"* ]] || fail "the printed play command says: $played"
else
  [[ $played == *uinput* ]] || fail "the printed play command says: $played"
fi
manual=${commands[2]# }
manual=${manual# }
(cd "$tmp/elsewhere" && MANPAGER=cat bash -c "$manual" >/dev/null 2>&1) ||
  fail "the printed manual command fails: $manual"

# c and Enter check the file again, then play it again.
tmux_ send-keys -t kavro:0.0 c Enter
wait_for 0 "JOY1.cfg on port 1 of the simulated interface"
tmux_ send-keys -t kavro:0.1 q
echo "demo: both layouts came up, learned a switch and ended cleanly; the three steps ran" \
  "and every printed command ran as printed from another folder"
