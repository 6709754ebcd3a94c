#!/usr/bin/env bash
# kavrojoy-retroarch as `cmake --install` puts it, run for a user in folders whose
# names hold spaces: the six profiles put in place, retroarch.cfg changed in its
# settings' lines and nowhere else, nothing changed by a second run, another user's
# folder refused. (RetroArch itself reads the result in the system test.)
# Usage: retroarch_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
tool=$prefix/bin/kavrojoy-retroarch
profiles=$prefix/share/kavro/retroarch

status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# Runs the tool with HOME and XDG_CONFIG_HOME as given; its output in $out.
run() {
  out=$(env HOME="$1" XDG_CONFIG_HOME="$2" "$tool" 2>&1)
}
settings=$(
  echo 'input_max_users = "6"'
  for n in 1 2 3 4 5 6; do
    echo "input_player${n}_reserved_device = \"kavro joystick $n\""
    echo "input_player${n}_device_reservation_type = \"1\""
  done
)
# No file in FOLDER that the tool left half-made.
no_temp() { [ -z "$(find "$1" -name '.kavrojoy-retroarch.*')" ] || fail "a temporary file stayed in $1"; }

for n in 1 2 3 4 5 6; do
  grep -qx "input_device = \"kavro joystick $n\"" "$profiles/kavro-joystick-$n.cfg" &&
    grep -qx "input_product_id = \"$n\"" "$profiles/kavro-joystick-$n.cfg" ||
    fail "profile $n does not name joystick $n"
  # The other ports' joysticks: the names and products kavrojoy gives them.
  for port in 2 3; do
    profile=$profiles/kavro-port-$port-joystick-$n.cfg
    grep -qx "input_device = \"kavro port $port joystick $n\"" "$profile" &&
      grep -qx "input_product_id = \"$((6 * (port - 1) + n))\"" "$profile" ||
      fail "the profile of port $port's joystick $n does not name it"
  done
done

# A user with no RetroArch settings yet: RetroArch's skeleton (where this machine
# has one) and the settings, the profiles beside it.
home="$prefix/home of a player"
config="$home/my config"
mkdir -p "$home"
run "$home" "$config" || fail "first run: $out"
cfg="$config/retroarch/retroarch.cfg"
expected=$({ [ -f /etc/retroarch.cfg ] && cat /etc/retroarch.cfg; echo "$settings"; })
[ "$(cat "$cfg")" = "$expected" ] || fail "a new retroarch.cfg holds: $(cat "$cfg")"
for n in 1 2 3 4 5 6; do
  cmp -s "$profiles/kavro-joystick-$n.cfg" "$config/retroarch/autoconfig/kavro-joystick-$n.cfg" ||
    fail "profile $n is not in the autoconfig folder"
done
grep -q "retroarch.cfg: input_max_users 6" <<<"$out" || fail "the first run did not say what it set: $out"
no_temp "$config"

# An existing file: the settings' lines replaced, every other byte kept (comments,
# a key that only starts like one of them, a last line without its newline), the
# missing settings added at the end; a second run writes nothing.
printf '%s\n' '# input_max_users = "16"' 'video_driver = "gl"' '  input_max_users = "5"' \
  'input_max_users_extra = "9"' 'input_player1_reserved_device = "Some Pad"' >"$cfg"
printf '%s' 'menu_driver = "ozone"' >>"$cfg"
chmod 0600 "$cfg"
run "$home" "$config" || fail "run on an existing file: $out"
expected=$(
  printf '%s\n' '# input_max_users = "16"' 'video_driver = "gl"' 'input_max_users = "6"' \
    'input_max_users_extra = "9"' 'input_player1_reserved_device = "kavro joystick 1"' \
    'menu_driver = "ozone"'
  echo "$settings" | grep -v -e '^input_max_users ' -e '^input_player1_reserved_device '
)
[ "$(cat "$cfg")" = "$expected" ] || fail "the edited retroarch.cfg holds:
$(cat "$cfg")"
[ "$(stat -c %a "$cfg")" = 600 ] || fail "the file's mode changed to $(stat -c %a "$cfg")"
before=$(stat -c '%i %Y' "$cfg" "$config"/retroarch/autoconfig/*)
sleep 1
run "$home" "$config" || fail "second run: $out"
[ "$(stat -c '%i %Y' "$cfg" "$config"/retroarch/autoconfig/*)" = "$before" ] ||
  fail "a second run wrote again"
[ "$(grep -c 'already' <<<"$out")" -eq 19 ] || fail "a second run did not say that all was in place: $out"
no_temp "$config"

# A retroarch.cfg that links elsewhere is changed there, and stays a link; a folder
# set in joypad_autoconfig_dir with ~ gets the profiles.
elsewhere="$home/dot files/retroarch.cfg"
mkdir -p "$(dirname "$elsewhere")"
echo 'joypad_autoconfig_dir = "~/pad profiles"' >"$elsewhere"
rm "$cfg"
ln -s "$elsewhere" "$cfg"
run "$home" "$config" || fail "run on a link: $out"
[ -L "$cfg" ] || fail "retroarch.cfg is no longer a link"
grep -qx 'input_max_users = "6"' "$elsewhere" || fail "the link's target was not changed"
[ -f "$home/pad profiles/kavro-joystick-6.cfg" ] || fail "joypad_autoconfig_dir was not followed"

# Another user's folder: refused, and nothing written.
if [ "$(id -u)" -eq 0 ]; then
  theirs="$prefix/their config"
  mkdir -p "$theirs/retroarch"
  chown -R nobody "$theirs"
else
  theirs=/usr/share
fi
before=$(ls -la "$theirs/retroarch" 2>/dev/null || true)
if run "$home" "$theirs"; then
  fail "another user's folder was not refused: $out"
else
  grep -q "run kavrojoy-retroarch as that user" <<<"$out" || fail "the refusal does not say why: $out"
fi
[ "$(ls -la "$theirs/retroarch" 2>/dev/null || true)" = "$before" ] || fail "another user's folder changed"

# A folder where retroarch.cfg should be: refused, not written into.
mkdir -p "$prefix/odd/retroarch/retroarch.cfg"
run "$home" "$prefix/odd" && fail "a folder named retroarch.cfg was written into: $out"
[ -z "$(ls -A "$prefix/odd/retroarch/retroarch.cfg")" ] || fail "a file went into the folder retroarch.cfg"
[ ! -e "$prefix/odd/retroarch/autoconfig" ] || fail "profiles were written before the refusal"

env -u HOME "$tool" >/dev/null 2>&1 && fail "it ran without HOME"
rc=0
"$tool" --bogus >/dev/null 2>&1 || rc=$?
[ $rc -eq 2 ] || fail "an unknown argument is not a usage error (status $rc)"
exit $status
