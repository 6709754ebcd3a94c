#!/usr/bin/env bash
# The sound card's library (libasound) is loaded by the one program that sounds
# tones, kavrocfg, and by no other: porttest, kavrosim, kavrojoy and kavroview start and run
# without it. Read from what the dynamic loader resolves for each built program.
# Usage: linked_libraries_test.sh BUILD_DIR
set -euo pipefail
build=$1
status=0
for program in kavrocfg/kavrocfg porttest/porttest kavrosim/kavrosim kavrojoy/kavrojoy kavroview/kavroview; do
  if ! libraries=$(ldd "$build/$program"); then
    echo "FAIL: ldd cannot read $build/$program"
    status=1
    continue
  fi
  if grep -q 'libasound\.so' <<<"$libraries"; then linked=yes; else linked=no; fi
  wanted=no
  [ "$program" = kavrocfg/kavrocfg ] && wanted=yes
  if [ "$linked" != "$wanted" ]; then
    echo "FAIL: ${program##*/} links libasound: $linked, wanted $wanted"
    echo "$libraries"
    status=1
  fi
done
exit $status
