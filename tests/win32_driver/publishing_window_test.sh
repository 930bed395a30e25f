#!/usr/bin/env bash
# Runs Barovane.exe under Wine on a private Xvfb display and sets up publishing through the
# "Publishing..." window as a user would: the "Project" menu, the "Enabled" box that greys the
# fields, a refused host, then "Ok". Checks that "Cancel" writes no Barovane.toml, that "Ok" saves
# it with the password protected, and that Barovane.prefs stays byte for byte what it was.
# Leaves the screenshot publishing-window.png in $BAROVANE_SCREENSHOTS (default: the current
# folder; docs/ holds the one the README shows).
# Usage: publishing_window_test.sh BAROVANE_EXE DRIVER_EXE SOURCE_DIR
set -u
exe=$1 driver=$2 source=$3
monitor="Barovane 1.2 - Monitor"
publishing="Publishing"
password="Br0ker-pw!"
source "$(dirname "$0")/xvfb_session.sh"

drive() {
  "$source/scripts/wine-run" "$driver" desktop "$desktop" 60000 "$@"
}

fail() {
  echo "$1" >&2
  cat "$work/program.out" >&2
  exit 1
}

screenshot() {
  local x=$1 y=$2 width=$3 height=$4 file=$5
  local shots=${BAROVANE_SCREENSHOTS:-$PWD}
  mkdir -p "$shots"
  import -window root -crop "$((width + 20))x$((height + 20))+$((x - 10))+$((y - 10))" +repage \
    "$shots/$file" || fail "screenshot $file failed"
}

start_xvfb || exit 1
own_wine_prefix || { echo "no Wine prefix" >&2; exit 1; }
desktop=barovane-publishing-$$

mkdir -p "$work/program"
cp "$exe" "$work/program/Barovane.exe"
prefs=$work/program/Barovane.prefs
toml=$work/program/Barovane.toml
# A port that does not exist (no acquisition after its error box); the settings windows open at
# (300, 20).
printf '%s\r\n' COM9 0 0 0 0 10 20 20 300 20 "" "" upload.example 80 "" 0 0 0 >"$prefs"
cp "$prefs" "$work/prefs.before"

wine explorer /desktop=$desktop,640x480 "$work/program/Barovane.exe" /NOLOG \
  >"$work/program.out" 2>&1 </dev/null &
program_pid=$!

# Fresh: everything off and greyed; "Cancel" writes nothing.
drive window "$monitor" 60000 \
  expect-box Barovane $'Can\'t open the following port: COM9\nThis port is may be in use' 60000 \
  menu 5 window "$publishing" expect-size 274 236 expect-pos 300 20 \
  expect-checked 31 0 expect-enabled 32 0 expect-enabled 33 0 expect-enabled 34 0 \
  expect-enabled 35 0 expect-enabled 36 0 expect-text 33 1883 expect-text 36 barovane \
  click 38 wait-gone "$publishing" ||
  fail "publishing window checks failed"
[ -e "$toml" ] && fail "Cancel wrote Barovane.toml"

# Enabled, a host that is refused and named, then the right fields and "Ok".
drive window "$monitor" menu 5 window "$publishing" \
  click 31 expect-checked 31 1 expect-enabled 32 1 expect-enabled 36 1 \
  settext 32 "bad host" click 37 \
  expect-box "$publishing" "Broker host: only letters, digits, '-', '.' and '_' make a host name" \
  window "$publishing" settext 32 homeassistant.local settext 34 barovane \
  settext 35 "$password" settext 36 garden redraw ||
  fail "publishing window edits failed"
screenshot 300 20 274 236 publishing-window.png
[ -e "$toml" ] && fail "a refused host wrote Barovane.toml"
drive window "$publishing" click 37 wait-gone "$publishing" || fail "Ok did not close the window"

grep -qx 'enabled = true' "$toml" || fail "Barovane.toml: $(cat "$toml")"
grep -qx 'host = "homeassistant.local"' "$toml" || fail "Barovane.toml: $(cat "$toml")"
grep -qx 'node = "garden"' "$toml" || fail "Barovane.toml: $(cat "$toml")"
grep -q '^password = "{BVP1}' "$toml" || fail "the password is not protected: $(cat "$toml")"
grep -qF "$password" "$toml" && fail "Barovane.toml holds the plain password"
cmp -s "$prefs" "$work/prefs.before" || fail "Barovane.prefs changed"

# Opened again, the window shows what was saved (the password included).
drive window "$monitor" menu 5 window "$publishing" expect-checked 31 1 \
  expect-text 32 homeassistant.local expect-text 36 garden click 38 wait-gone "$publishing" \
  window "$monitor" menu 2 expect-exit 0 60000 || fail "reopening or Quit failed"
echo "publishing window test passed"
