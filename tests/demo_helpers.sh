# What the demo's tests share, sourced once $tmp is made: a tmux server, a home and
# a configuration folder of the test's own, all removed at the end, and waiting for
# what a pane shows. $size names the demo's size in a failure.

export TMUX_TMPDIR=$tmp HOME=$tmp KAVROPATH=$tmp/configs
unset KAVROSIM TMUX

tmux_() { tmux -L kavro-demo "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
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
