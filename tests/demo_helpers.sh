# What the demo's tests share, sourced once $tmp is made: tmux servers (the demo's,
# and those of terminals attached to it or running its commands), a home and a
# configuration folder of the test's own, all removed at the end, waiting for
# what a pane shows and for kavrocfg to see every switch open. $size names the
# demo's size in a failure.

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
