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
# (40, 40), where the publishing window fits the 640x480 desktop.
printf '%s\r\n' COM9 0 0 0 0 10 20 20 40 40 "" "" upload.example 80 "" 0 0 0 >"$prefs"
cp "$prefs" "$work/prefs.before"

wine explorer /desktop=$desktop,640x480 "$work/program/Barovane.exe" /NOLOG \
  >"$work/program.out" 2>&1 </dev/null &
program_pid=$!

# Fresh: everything off and greyed; "Cancel" writes nothing.
drive window "$monitor" 60000 \
  expect-box Barovane $'Can\'t open the following port: COM9\nThis port is may be in use' 60000 \
  menu 5 window "$publishing" expect-size 560 396 expect-pos 40 40 \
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
[ -e "$toml" ] && fail "a refused host wrote Barovane.toml"
drive window "$publishing" click 37 wait-gone "$publishing" || fail "Ok did not close the window"

grep -qx 'enabled = true' "$toml" || fail "Barovane.toml: $(cat "$toml")"
grep -qx 'host = "homeassistant.local"' "$toml" || fail "Barovane.toml: $(cat "$toml")"
grep -qx 'node = "garden"' "$toml" || fail "Barovane.toml: $(cat "$toml")"
grep -q '^password = "{BVP1}' "$toml" || fail "the password is not protected: $(cat "$toml")"
grep -qF "$password" "$toml" && fail "Barovane.toml holds the plain password"
cmp -s "$prefs" "$work/prefs.before" || fail "Barovane.prefs changed"

# Opened again, the window shows what was saved (the password included). A weather network:
# a new destination with a password on plain http:// is refused until plain HTTP is allowed;
# saved, it shows its state.
drive window "$monitor" menu 5 window "$publishing" expect-checked 31 1 \
  expect-text 32 homeassistant.local expect-text 36 garden expect-enabled 51 0 \
  settext 42 home settext 44 http://127.0.0.1:9/up settext 45 HOME1 settext 46 "$password" \
  settext 47 5 click 37 \
  expect-box "$publishing" "Destination home: the password would go unencrypted over http://: use an https:// address, or allow plain HTTP for this destination (allow-http)" \
  window "$publishing" click 50 click 40 click 37 wait-gone "$publishing" ||
  fail "adding a destination failed"
grep -qx 'name = "home"' "$toml" || fail "no destination saved: $(cat "$toml")"
grep -qx 'allow-http = true' "$toml" || fail "allow-http not saved: $(cat "$toml")"
grep -qx 'resend-missed = true' "$toml" || fail "resend-missed not saved: $(cat "$toml")"
[ "$(grep -cF "$password" "$toml")" = 0 ] || fail "a plain password in Barovane.toml"
drive window "$monitor" menu 5 window "$publishing" expect-text 42 home expect-text 45 HOME1 \
  expect-checked 50 1 expect-checked 40 1 expect-enabled 51 1 expect-text 52 "State: sending" \
  redraw ||
  fail "the destination was not shown"
screenshot 40 40 560 396 publishing-window.png
drive window "$publishing" click 51 click 37 wait-gone "$publishing" ||
  fail "removing the destination failed"
grep -q 'name = "home"' "$toml" && fail "the removed destination stayed: $(cat "$toml")"
drive window "$monitor" menu 5 window "$publishing" click 38 wait-gone "$publishing" \
  window "$monitor" menu 2 expect-exit 0 60000 || fail "reopening or Quit failed"
echo "publishing window test passed"
