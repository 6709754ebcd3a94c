#!/usr/bin/env bash
# The demo as a newcomer goes through it: started in a terminal of 80 x 25 with a
# fresh home, driven only by keys typed into that terminal (so each goes to the
# pane the demo gave the keyboard, or to the other after Tab), a hand's pause
# between moves. Six joysticks learned through the panel; a name with q, o and
# digits typed into the panel by mistake and q pressed there while checking lose
# nothing; the file saved holds every control; the play step's screen shows its
# commands whole, and each command the demo prints runs as printed from another
# folder; the demo ends at its prompt and prints the commands again.
# Usage: demo_newcomer_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
tmp=$(mktemp -d)
size=80x25
source "$(dirname "$0")/demo_helpers.sh"
# A newcomer's configuration folder: the default, ~/kavro, not there yet.
unset KAVROPATH
mkdir "$tmp/elsewhere"

# The commands under the heading "By hand" in the text $1, one a line, a command
# printed on two lines joined by its backslash.
commands_in() {
  sed -n '/^By hand, from any folder/,/^[^ ]/p' <<<"$1" | grep '^  ' |
    sed -e ':a' -e '/\\$/N; s/ \\\n */ /; ta' -e 's/^ *//'
}

start_in_terminal "$source_dir" "$build_dir"

learn_by_keys

# The name: once the last switch is let go, the keyboard comes to kavrocfg's pane,
# and the titles say so. The name typed first into the panel by mistake (Tab) ends
# nothing there.
wait_for 0 "Name of config file:"
wait_keyboard 0
title=$(tmux_ display-message -p -t kavro:0.1 '#{pane_title}')
[[ $title == *"the file's name goes in kavrocfg's pane"* ]] || fail "the panel's title is '$title'"
titles_whole 0 1
type_keys Tab
wait_keyboard 1
type_keys quake7o1 Enter Escape
sleep 1
tmux_ has-session -t kavro 2>/dev/null || fail "the name typed into the panel ended the demo"
tmux_ capture-pane -p -t kavro:0.1 | grep -qF "0 release all" || fail "the name ended kavrosim"
type_keys Tab
wait_keyboard 0
type_keys joy1 Enter

# Every control in the file, as the panel wires them.
wait_for 0 "JOY1.cfg on port 1 of the simulated interface"
clean_file >"$tmp/expected.cfg"
cmp "$tmp/kavro/JOY1.cfg" "$tmp/expected.cfg" ||
  fail "JOY1.cfg holds: $(od -c "$tmp/kavro/JOY1.cfg" 2>&1)"

# Check: the keyboard is in the panel; q there ends nothing, and a move lights up.
wait_keyboard 1
titles_whole 0 1
type_keys q
sleep 0.5
tmux_ capture-pane -p -t kavro:0.0 | grep -qF "JOY1.cfg on port 1" ||
  fail "q in the panel ended the check step"
type_keys 4 Right
wait_for 0 "[RIGHT]"
type_keys Right Tab q

# Play: kavrojoy on the file, or its line on why it cannot run; then this pane
# alone shows it, the commands to do it by hand and the prompt, nothing cut or
# wrapped.
if [ -w /dev/uinput ]; then
  wait_for 0 "Ctrl-C to stop"
  type_keys C-c
fi
wait_for 0 "Enter: learn again.  c Enter: check JOY1 again.  e Enter: end the demo."
titles_whole 0  # kavrocfg's pane alone in sight
shown=$(tmux_ capture-pane -p -t kavro:0.0 | sed 's/ *$//')
echo "--- the play step's screen:"
echo "$shown"
# Joined where tmux wrapped a line, the screen reads the same.
[ "$shown" = "$(tmux_ capture-pane -p -J -t kavro:0.0 | sed 's/ *$//')" ] ||
  fail "a line of the play step wraps"
grep -q '^By hand, from any folder' <<<"$shown" || fail "the heading of the commands is not in sight"
if [ ! -w /dev/uinput ]; then
  grep -q '^kavrojoy: .*uinput' <<<"$shown" || fail "kavrojoy's line on uinput is not in sight"
  title=$(tmux_ display-message -p -t kavro:0.0 '#{pane_title}')
  [[ $title == *"kavrojoy cannot run here"* ]] || fail "the play step's title is '$title'"
fi
for wrong in "no configuration file" "printer port 1 does not exist" "cannot be opened"; do
  [[ $shown != *"$wrong"* ]] || fail "the play step says '$wrong'"
done

# Each printed command, run as printed from another folder.
mapfile -t commands < <(commands_in "$shown")
checks=0
[ "${#commands[@]}" -eq 4 ] || fail "the demo printed ${#commands[@]} commands, not 4"
for command in "${commands[@]}"; do
  echo "--- $command"
  case $command in
    *kavrosim/kavrosim | *kavroview/kavroview\ JOY1)
      [[ $command == *kavrosim ]] && sight="q quit" || sight="JOY1.cfg on port 1"
      # A terminal of its own for each, on a tmux server of its own.
      checks=$((checks + 1))
      check_() { tmux -L "kavro-check$checks" "$@"; }
      check_ -f /dev/null new-session -d -x 80 -y 25 -c "$tmp/elsewhere" \
        "$command; echo exit status \$?; sleep 30"
      for _ in $(seq 100); do
        check_ capture-pane -p | grep -qF "$sight" && break
        sleep 0.1
      done
      check_ send-keys q
      for _ in $(seq 50); do
        check_ capture-pane -p | grep -q "exit status" && break
        sleep 0.1
      done
      ran=$(check_ capture-pane -p)
      check_ kill-server
      [[ $ran == *"$sight"*"exit status 0"* ]] || fail "'$command' showed: $ran"
      ;;
    *kavrojoy/kavrojoy\ JOY1)
      ran=$(cd "$tmp/elsewhere" && timeout 3 bash -c "$command" 2>&1) || true
      if [ -w /dev/uinput ]; then
        [[ $ran == *"6 joysticks on"* ]] || fail "'$command' says: $ran"
      else
        [[ $ran == *uinput* ]] || fail "'$command' says: $ran"
      fi
      ;;
    man\ *)
      (cd "$tmp/elsewhere" && MANPAGER=cat bash -c "$command" >/dev/null 2>&1) ||
        fail "'$command' fails"
      ;;
    *) fail "the demo printed an unknown command: $command" ;;
  esac
done

# Checked again, then the end at the prompt: the terminal shows the commands again.
type_keys c Enter
wait_for 0 "JOY1.cfg on port 1 of the simulated interface"
type_keys Tab q
wait_for 0 "Enter: learn again.  c Enter: check JOY1 again."
type_keys e Enter
for _ in $(seq 50); do
  outer capture-pane -p | grep -q "demo exit status" && break
  sleep 0.1
done
ended=$(outer capture-pane -p -J)
[[ $ended == *"Demo ended."*"By hand, from any folder"*"demo exit status 0"* ]] ||
  fail "the end showed: $ended"
[ "$(commands_in "$ended")" = "$(printf '%s\n' "${commands[@]}")" ] ||
  fail "the end printed other commands: $ended"
echo "demo newcomer: 33 controls learned by keys alone, nothing lost to keys in the panel," \
  "the play step in sight at $size and ${#commands[@]} printed commands ran as printed"
