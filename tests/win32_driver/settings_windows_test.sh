#!/usr/bin/env bash
# Runs Barovane.exe under Wine on a private Xvfb display and edits its settings through the
# configuration window and the upload options window, as a user would: through the monitor
# window's menu command, the fields, the check boxes and the buttons. Checks what "Save" leaves
# in the preferences file, and that the password reaches it only in protected form.
# Leaves screenshots configuration-window.png and upload-options-window.png in
# $BAROVANE_SCREENSHOTS (default: the current folder; docs/ holds the ones the README shows).
# Usage: settings_windows_test.sh BAROVANE_EXE DRIVER_EXE SOURCE_DIR
set -u
exe=$1 driver=$2 source=$3
monitor="Barovane 1.2 - Monitor"
configuration="Configuration"
options="Cloudrally Option"
password="Pa55-w0rd!"
source "$(dirname "$0")/xvfb_session.sh"

drive() {
  "$source/scripts/wine-run" "$driver" desktop "$desktop" 60000 "$@"
}

fail() {
  echo "$1" >&2
  cat "$work/program.out" >&2
  exit 1
}

prefs=$work/program/Barovane.prefs
# Line N of the preferences file, without its CR.
line() {
  sed -n "${1}p" "$prefs" | tr -d '\r'
}
expect_line() {
  local got
  got=$(line "$1")
  [ "$got" = "$2" ] || fail "line $1 of the preferences file is \"$got\", not \"$2\""
}

# The window and a margin of 10 pixels; the virtual desktop fills the screen from (0, 0).
screenshot() {
  local x=$1 y=$2 width=$3 height=$4 file=$5
  local shots=${BAROVANE_SCREENSHOTS:-$PWD}
  mkdir -p "$shots"
  import -window root -crop "$((width + 20))x$((height + 20))+$((x - 10))+$((y - 10))" +repage \
    "$shots/$file" || fail "screenshot $file failed"
}

start_xvfb || exit 1
own_wine_prefix || { echo "no Wine prefix" >&2; exit 1; }
desktop=barovane-settings-$$

mkdir -p "$work/program"
cp "$exe" "$work/program/Barovane.exe"
# A port that does not exist, so the program runs without acquisition after its error box; the
# monitor window sits at (20, 20) and the settings windows open at (300, 20).
printf '%s\r\n' COM9 0 0 0 0 10 20 20 300 20 "" "" upload.example 80 "" 0 0 0 >"$prefs"

wine explorer /desktop=$desktop,640x480 "$work/program/Barovane.exe" /NOLOG \
  >"$work/program.out" 2>&1 </dev/null &
program_pid=$!

# The configuration window: port, altitude, delay and the upload switch, then "Save".
drive window "$monitor" 60000 \
  expect-box Barovane $'Can\'t open the following port: COM9\nThis port is may be in use' 60000 \
  menu 1 window "$configuration" expect-size 274 260 expect-pos 300 20 \
  expect-text 2 "Add Port" expect-enabled 2 0 expect-text 3 0 expect-text 10 10 \
  expect-checked 14 0 expect-enabled 15 0 \
  select 1 1 settext 3 250 settext 10 5 click 14 expect-checked 14 1 expect-enabled 15 1 \
  redraw ||
  fail "configuration window checks failed"
screenshot 300 20 274 260 configuration-window.png
drive window "$configuration" click 4 wait-gone "$configuration" ||
  fail "Save did not close the configuration window"

expect_line 1 COM2
expect_line 2 250
expect_line 6 5
expect_line 7 20
expect_line 8 20
expect_line 9 300
expect_line 10 20
expect_line 18 1
[ "$(wc -l <"$prefs")" -eq 18 ] || fail "the preferences file does not hold 18 lines"

# The upload options window, opened from a fresh configuration window that shows the saved
# values; "Ok" takes the options into the settings and "Save" writes them.
drive window "$monitor" menu 1 window "$configuration" \
  expect-text 3 250 expect-text 10 5 expect-checked 14 1 click 15 \
  window "$options" expect-size 274 310 expect-pos 300 20 \
  expect-text 18 upload.example expect-text 19 80 expect-checked 20 0 \
  expect-enabled 21 0 expect-enabled 22 0 \
  settext 16 STATION9 settext 17 "$password" click 20 expect-enabled 21 1 expect-enabled 22 1 \
  settext 21 proxy.example settext 22 3128 redraw ||
  fail "upload options window checks failed"
screenshot 300 20 274 310 upload-options-window.png
drive window "$options" click 23 wait-gone "$options" \
  window "$configuration" click 4 wait-gone "$configuration" ||
  fail "Ok and Save did not close their windows"

expect_line 11 STATION9
case "$(line 12)" in
  "{BVP1}"?*) ;;
  *) fail "line 12 does not hold a protected password: \"$(line 12)\"" ;;
esac
grep -qF "$password" "$prefs" && fail "the preferences file holds the plain password"
expect_line 15 proxy.example
expect_line 16 3128
expect_line 17 1

drive window "$monitor" menu 2 expect-exit 0 60000 || fail "Quit failed"
echo "settings windows test passed"
