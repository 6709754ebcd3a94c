# What the demo's tests share, sourced once $tmp is made: tmux servers (the demo's,
# and those of terminals attached to it or running its commands), a home and a
# configuration folder of the test's own, all removed at the end, waiting for
# what a pane shows and for kavrocfg to see every switch open; and a newcomer's
# terminal, keys typed into it and all six joysticks learned through it. $size
# names the demo's size in a failure.

export TMUX_TMPDIR=$tmp HOME=$tmp KAVROPATH=$tmp/configs
unset KAVROSIM TMUX

tmux_() { tmux -L kavro-demo "$@"; }
cleanup() {
  # Every tmux server of the test: their sockets are in its TMUX_TMPDIR.
  for socket in "$tmp"/tmux-*/*; do
    [ -S "$socket" ] && tmux -S "$socket" kill-server 2>/dev/null || true
  done
  wait
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($size): $*"
  for pane in 0 1; do
    echo "--- pane $pane:"
    tmux_ capture-pane -p -t "kavro:0.$pane" 2>/dev/null || true
  done
  exit 1
}

# Waits until pane $1 shows the text $2, for 10 s at most.
wait_for() {
  for _ in $(seq 100); do
    if tmux_ capture-pane -p -J -t "kavro:0.$1" 2>/dev/null | grep -qF -- "$2"; then
      return 0
    fi
    sleep 0.1
  done
  fail "pane $1 never showed '$2'"
}

# Waits until every switch of port 1 is open in the demo's file ($tmp/demo.kavrosim)
# and kavrocfg has read the whole matrix twice since, as a hand takes its time
# between two moves: keys sent back to back reach the panel within a read, and
# kavrocfg, which must see every switch open before it learns again, would rightly
# say "let go first".
wait_open_and_read() {
  local closed reads from=""
  for _ in $(seq 250); do
    # Port 1's record: closed switches, writes and reads, at offsets 20, 24 and 28.
    read -r closed _ reads < <(od -An -tu4 -j20 -N12 "$tmp/demo.kavrosim")
    if [ "$closed" = 0 ]; then
      [ -n "$from" ] || from=$reads
      [ $((reads - from)) -ge 32 ] && return 0
    fi
    sleep 0.02
  done
  fail "kavrocfg did not read the matrix with every switch open (closed $closed, reads $reads)"
}

# A newcomer's terminal: the demo started in a tmux of its own at $size, as a
# person starts it, with the tones logged in $tmp/tones; keys are typed into that
# terminal, so each goes to the pane the demo gave the keyboard.
outer() { tmux -L kavro-outer "$@"; }
type_keys() { outer send-keys "$@"; }
start_in_terminal() {
  export KAVROTONE=log:$tmp/tones
  : >"$tmp/tones"
  outer -f /dev/null new-session -d -x "${size%x*}" -y "${size#*x}" -c "$tmp" \
    "$1/scripts/demo --sim $tmp/demo.kavrosim $2; echo demo exit status \$?; sleep 60"
  wait_for 0 "Move the joystick as asked, then let go. Backspace goes back."
  wait_keyboard 1
}

# The titles of the panes $@ whole on the terminal.
titles_whole() {
  local drawn title
  drawn=$(outer capture-pane -p)
  for pane in "$@"; do
    title=$(tmux_ display-message -p -t "kavro:0.$pane" '#{pane_title}')
    [[ $drawn == *" $title "* ]] || fail "the title '$title' is cut on the screen: $drawn"
  done
}

# Waits until the keyboard is in pane $1.
wait_keyboard() {
  for _ in $(seq 50); do
    [ "$(tmux_ display-message -p -t "kavro:0.$1" '#{pane_active}' 2>/dev/null)" = 1 ] && return 0
    sleep 0.1
  done
  fail "the keyboard never came to pane $1"
}
# Waits until kavrocfg has sounded $1 tones in all: one for each control learned,
# three for an attempt that found nothing closed.
wait_tones() {
  for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/tones")" -ge "$1" ] && return 0
    sleep 0.1
  done
  fail "kavrocfg sounded $(wc -l <"$tmp/tones") tones, not $1"
}

# Learns all six joysticks: each control's key in the panel, closed and opened
# again; joystick 2's extra, which the panel does not wire, passed with a key in
# kavrocfg's pane. $1, when given, is the keys moved for joystick 1's controls in
# place of "Left Right Up Down f e".
learn_by_keys() {
  local tones=0 joystick keys key
  for joystick in 1 2 3 4 5 6; do
    type_keys "$joystick"
    keys="Left Right Up Down f"
    if [ "$joystick" = 1 ] || [ "$joystick" = 3 ]; then keys="$keys e"; fi
    if [ "$joystick" = 1 ] && [ -n "${1:-}" ]; then keys=$1; fi
    for key in $keys; do
      wait_open_and_read
      type_keys "$key"
      tones=$((tones + 1))
      wait_tones $tones
      type_keys "$key"
    done
    if [ "$joystick" = 2 ]; then
      sleep 0.5
      type_keys Tab Space
      tones=$((tones + 3))
      wait_tones $tones
      type_keys Tab
    fi
  done
}

# The file a clean run of learn_by_keys saves, every control as the panel wires
# them: the documented example but for its last line, both extras learned.
clean_file() {
  printf '%s\r\n' "0  1 l 4 l" "1  1 r 4 r" "2  1 u 4 u" "3  1 d 4 d" "4  1 f 4 f" \
    "5  2 l 5 l" "6  2 r 5 r" "7  2 u 5 u" "8  2 d 5 d" "9  2 f 5 f" \
    "10 3 l 6 l" "11 3 r 6 r" "12 3 u 6 u" "13 3 d 6 d" "14 3 f 6 f"
  printf '15 3 * 1 *'
}
