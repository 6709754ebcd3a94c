#!/usr/bin/env bash
# Each program's --help and --version: the text on standard output and exit status
# 0, with no terminal (standard input and output not one), and no port touched (the
# simulated interface KAVROSIM names is never created). A usage error of kavrocfg's
# is refused the same way, with status 2.
# Usage: program_options_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KAVROSIM=$tmp/untouched.kavrosim KAVROPATH=$tmp KAVROTONE=off
status=0

# check PROGRAM EXPECTED_STATUS EXPECTED_STDOUT_START EXPECTED_STDERR_START ARGS...
check() {
  local program=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  local got=0
  "$build/$program/$program" "$@" </dev/null >"$tmp/out" 2>"$tmp/err" || got=$?
  local what="$program $*"
  if [ "$got" -ne "$want_status" ]; then
    echo "FAIL: $what: exit status $got, not $want_status"
    status=1
  fi
  if [ "$(head -c ${#want_out} "$tmp/out")" != "$want_out" ]; then
    echo "FAIL: $what: standard output starts '$(head -c 80 "$tmp/out")', not '$want_out'"
    status=1
  fi
  if [ "$(head -c ${#want_err} "$tmp/err")" != "$want_err" ] ||
     { [ -z "$want_err" ] && [ -s "$tmp/err" ]; }; then
    echo "FAIL: $what: standard error '$(head -c 200 "$tmp/err")', not '$want_err'"
    status=1
  fi
  if [ -e "$KAVROSIM" ]; then
    echo "FAIL: $what: the simulated interface was opened"
    rm -f "$KAVROSIM"
    status=1
  fi
}

for program in kavrocfg porttest kavrosim kavrojoy kavroview; do
  check "$program" 0 "usage: $program" "" --help
  check "$program" 0 "$program (kavro) $version" "" --version
  if [ "$(cat "$tmp/out")" != "$program (kavro) $version" ] || [ "$(wc -l <"$tmp/out")" != 1 ]; then
    echo "FAIL: $program --version: '$(cat "$tmp/out")' is not the one line of the version"
    status=1
  fi
done
# Where each program's words are read: after others, and before what would be refused.
check kavrocfg 0 "usage: kavrocfg [--joysticks N] [--hands-free]" "" --hands-free --joysticks 2 --help
if ! grep -q -- '--hands-free   learn a control when its switch closes' "$tmp/out"; then
  echo "FAIL: kavrocfg --help does not describe --hands-free"
  status=1
fi
check porttest 0 "porttest (kavro) $version" "" 2 i --version
# porttest's help names the marks of its views and the numbers W takes, as typed.
check porttest 0 "usage: porttest" "" --help
for words in 'P marks the paper-end line active and B the busy line' 'decimal (19) or $ and' \
             'hex digits ($13)' '(0x13, 19x) with status 106' '(256, -1) with status 201'; do
  if ! grep -qF -- "$words" "$tmp/out"; then
    echo "FAIL: porttest --help does not say '$words'"
    status=1
  fi
done
check kavrojoy 0 "usage: kavrojoy" "" joy1 --help
check kavrosim 0 "usage: kavrosim" "" -p 2 --help
check kavroview 0 "usage: kavroview" "" joy1 --help
check kavroview 2 "" "kavroview: unknown option '--joysticks'" --joysticks joy1
check kavroview 2 "" "kavroview: which configuration file?"
check kavrocfg 2 "" "kavrocfg: the number of joysticks must be 1 to 6, not '9'" --joysticks 9
check kavrocfg 2 "" "kavrocfg: unknown argument 'joy1'" joy1
check kavrocfg 2 "" "kavrocfg: unknown argument '--handsfree'" --handsfree
# One reading of options for all: whole names only, --opt=value, and -- ending
# the options (kavrosim then takes --help for its FILE, and wants a terminal).
check kavrocfg 2 "" "kavrocfg: unknown argument '--hands'" --hands
check kavrocfg 2 "" "kavrocfg: unknown argument '--help'" -- --help
check kavrojoy 0 "usage: kavrojoy" "" --rate=5 joy1 --help
check kavrojoy 2 "" "kavrojoy: unknown option '--rat'" --rat 5 joy1
check kavrosim 1 "" "kavrosim: standard input and output must be a terminal" -- --help
check kavrosim 2 "" "kavrosim: unknown argument '--he'" --he
check kavroview 2 "" "kavroview: unknown option '--he'" --he joy1
check kavroview 2 "" "kavroview: one configuration file only" joy1 joy2
check kavroview 1 "" "kavroview: no configuration file '--help'" -- --help

# Without an option, kavrocfg and porttest still want a terminal, and say so.
check kavrocfg 1 "" "kavrocfg: standard input and output must be a terminal"
check kavrocfg 1 "" "kavrocfg: standard input and output must be a terminal" --hands-free
check porttest 1 "" "porttest: standard input and output must be a terminal" -x

[ $status -eq 0 ] && echo "program options: help, version and refusals without a terminal or a port"
exit $status
