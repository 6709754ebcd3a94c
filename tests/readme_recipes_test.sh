#!/usr/bin/env bash
# The README's recipes run as printed, each line taken from the README itself, in a
# fresh home, as a newcomer who installed kavro into ~/.local does: the install and
# its PATH line, the two terminals of kavrosim and kavrocfg, the --joysticks 2 run
# with KAVROSIM set, both of which save a file, and the kavroview lines that check
# it (on the simulated interface, and on a printer port this machine may lack,
# where the message says why and what to do).
# Usage: readme_recipes_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
tmp=$(mktemp -d)
export HOME=$tmp/home TMUX_TMPDIR=$tmp KAVROTONE=log:$tmp/tones LC_ALL=C.UTF-8
unset KAVROPATH KAVROSIM KAVROPORT MANPATH TMUX
mkdir "$HOME"
: >"$tmp/tones"
tmux_() { tmux -L recipes "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  # The panel writes its file until it has gone.
  for _ in $(seq 20); do pgrep -f "$tmp/home/joy.kavrosim" >/dev/null || break; sleep 0.1; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for window in panel learn; do
    echo "--- $window:"
    tmux_ capture-pane -p -t "recipes:$window" 2>/dev/null || true
  done
  exit 1
}

# The README's recipe line that begins with $1 (its indented code), without the
# comment after it.
recipe() {
  local line
  line=$(grep -m 1 -F -- "    $1" "$source_dir/README.md") || fail "the README has no recipe '$1'"
  line=${line#    }
  printf '%s' "${line%%  #*}"
}
# Waits until window $1 shows $2.
wait_for() {
  for _ in $(seq 100); do
    tmux_ capture-pane -p -J -t "recipes:$1" 2>/dev/null | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "window $1 never showed '$2'"
}
# Port 1's closed switches in the simulated interface file ~/joy.kavrosim.
closed() { od -An -tu4 -j20 -N4 "$HOME/joy.kavrosim" | tr -d ' '; }
# Waits until kavrocfg has sounded $1 tones in all.
wait_tones() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/tones")" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "kavrocfg sounded $(wc -l <"$tmp/tones") tones, not $1"
}
# Learns joysticks 1 to $1 as the README's two terminals do: each control's key in
# the panel (one switch at a time, so the last lets go), then any key in kavrocfg;
# joystick 2's extra, which the panel lacks, is passed with the key alone.
learn_by_keys() {
  local joystick key keys before
  for joystick in $(seq "$1"); do
    tmux_ send-keys -t recipes:panel "$joystick"
    keys="Left Right Up Down f"
    if [ "$joystick" = 1 ] || [ "$joystick" = 3 ]; then keys="$keys e"; fi
    [ "$joystick" = 2 ] && keys="$keys none"
    for key in $keys; do
      before=$(closed)
      if [ "$key" = none ]; then
        tmux_ send-keys -t recipes:panel 0
      else
        tmux_ send-keys -t recipes:panel "$key"
      fi
      for _ in $(seq 100); do
        if [ "$key" = none ]; then [ "$(closed)" = 0 ] && break; else [ "$(closed)" != "$before" ] && break; fi
        sleep 0.02
      done
      before=$(wc -l <"$tmp/tones")
      tmux_ send-keys -t recipes:learn Space
      wait_tones $((before + 1))
      sleep 0.2  # a tone pattern's last tones
    done
  done
}

# Install into ~/.local, then the README's PATH line: the bare names and their
# manual pages.
cmake --install "$build_dir" --prefix "$HOME/.local" >/dev/null
path_line=$(recipe "export PATH=")
eval "$path_line"
[ "$(command -v kavrocfg)" = "$HOME/.local/bin/kavrocfg" ] ||
  fail "after '$path_line' kavrocfg is '$(command -v kavrocfg)'"
MANPAGER=cat man kavrocfg >/dev/null 2>&1 || fail "after '$path_line' man kavrocfg fails"

# Two terminals: the panel and kavrocfg, the lines as printed.
cd "$HOME"
tmux_ -f /dev/null new-session -d -s recipes -n panel -x 80 -y 25 \
  "$(recipe "kavrosim ~/joy.kavrosim"); sleep 30"
wait_for panel "q quit"
learn=$(recipe "mkdir -p ~/kavro && KAVROSIM=~/joy.kavrosim")
tmux_ new-window -t recipes -n learn "$learn; echo exit status \$?; sleep 30"
wait_for learn "Joystick #1"
learn_by_keys 6
wait_for learn "Name of config file:"
tmux_ send-keys -t recipes:learn play Enter
wait_for learn "exit status 0"
[ "$(wc -c <"$HOME/kavro/PLAY.cfg")" = 190 ] || fail "'$learn' saved no whole file"
tmux_ kill-window -t recipes:learn

# Two joysticks, on the same panel's interface (KAVROSIM set, as the Settings say).
two=$(recipe "mkdir -p ~/kavro && KAVROPATH=~/kavro kavrocfg --joysticks 2")
rm -rf "$HOME/kavro"
tmux_ new-window -t recipes -n learn "export KAVROSIM=~/joy.kavrosim; $two; echo exit status \$?; sleep 30"
wait_for learn "Joystick #1"
learn_by_keys 2
wait_for learn "Name of config file:"
tmux_ send-keys -t recipes:learn joy1 Enter
wait_for learn "exit status 0"
[ "$(wc -c <"$HOME/kavro/JOY1.cfg")" = 190 ] || fail "'$two' saved no whole file"
tmux_ kill-window -t recipes:learn

# Checked: on the simulated interface the picture of the file; on printer port 1
# the picture, or why not and what to do.
view=$(recipe "KAVROSIM=~/joy.kavrosim kavroview JOY1.cfg")
tmux_ new-window -t recipes -n learn "$view; echo exit status \$?; sleep 30"
wait_for learn "JOY1.cfg on port 1 of the simulated interface"
tmux_ send-keys -t recipes:learn q
wait_for learn "exit status 0"
tmux_ kill-window -t recipes:learn
real=$(recipe "kavroview joy1")
tmux_ new-window -t recipes -n learn "$real; echo exit status \$?; sleep 30"
if [ -e /dev/parport0 ]; then
  wait_for learn "JOY1.cfg on port 1"
else
  wait_for learn "exit status"
  said=$(tmux_ capture-pane -p -J -t recipes:learn)
  [[ $said == *"/dev/parport0"*"printer port 1 does not exist"* ]] ||
    fail "'$real' without a printer port said: $said"
  [[ $said == *"KAVROSIM"* ]] || fail "'$real' without a printer port offers nothing: $said"
fi
echo "readme recipes: the install's PATH line, the two terminals and --joysticks 2 saved" \
  "their files in a fresh home, and both kavroview lines ran as printed"
