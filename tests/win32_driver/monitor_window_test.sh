#!/usr/bin/env bash
# Runs Barovane.exe under Wine on a private Xvfb display and drives its monitor window with the
# test driver: size, menus, status bar, tray notifications, menu commands, About box, Quit.
# Leaves a screenshot of the running window, monitor-window.png, in $BAROVANE_SCREENSHOTS
# (default: the current folder; docs/ holds the ones the README shows).
# Usage: monitor_window_test.sh BAROVANE_EXE DRIVER_EXE SOURCE_DIR
set -u
exe=$1 driver=$2 source=$3
title="Barovane 1.2 - Monitor"
source "$(dirname "$0")/xvfb_session.sh"

drive() {
  "$source/scripts/wine-run" "$driver" "$@"
}

start_xvfb || exit 1
own_wine_prefix || { echo "no Wine prefix" >&2; exit 1; }

mkdir -p "$work/program"
cp "$exe" "$work/program/Barovane.exe"
# A port that does not exist, so the program runs without acquisition after its error box; the
# monitor window sits at (20, 20).
printf '%s\r\n' COM9 0 0 0 0 10 20 20 0 0 "" "" upload.example 80 "" 0 0 0 \
  >"$work/program/Barovane.prefs"

# In a virtual desktop Wine draws the whole window, caption included, without a window manager.
desktop=barovane-monitor-$$
wine explorer /desktop=$desktop,640x480 "$work/program/Barovane.exe" /NOLOG >"$work/program.out" 2>&1 </dev/null &
program_pid=$!

about=$'Barovane 1.2\nA weather station monitor\nTemperature, pressure and humidity, logged and uploaded\n\nFirmware: 0\nPartNumber: 0\n\nSensors: 0\n\nMade by the Barovane developers'

fail() {
  echo "$1" >&2
  cat "$work/program.out" >&2
  exit 1
}

drive desktop "$desktop" 60000 window "$title" 60000 \
  expect-box Barovane $'Can\'t open the following port: COM9\nThis port is may be in use' 60000 \
  expect-shown 1 expect-size 216 65 expect-pos 20 20 \
  expect-menu-bar "Project[Configuration...#1|Publishing...#5|-|Quit#2]|Help[About...#3]" \
  expect-status-edges 70 140 210 \
  expect-status 0 $'\t...' expect-status 1 $'\t...' expect-status 2 $'\t...' redraw ||
  fail "start-up checks failed"

shots=${BAROVANE_SCREENSHOTS:-$PWD}
mkdir -p "$shots"
import -window root -crop 236x85+10+10 +repage "$shots/monitor-window.png" ||
  fail "screenshot failed"

drive desktop "$desktop" window "$title" \
  close expect-shown 0 \
  tray move tray rup expect-popup-menu 1 expect-shown 0 keys escape expect-popup-menu 0 \
  tray lup expect-shown 1 \
  close expect-shown 0 tray ldbl expect-shown 1 \
  close expect-shown 0 menu 4 expect-shown 1 \
  menu 3 expect-box Information "$about" \
  tray rup expect-popup-menu 1 \
  expect-popup-items "Show Monitor#4|Configuration#1|-|About#3|-|Quit#2" keys escape expect-popup-menu 0 \
  tray ldown expect-popup-menu 1 keys escape expect-popup-menu 0 \
  menu 1 window Configuration expect-size 274 260 \
  keys tab expect-focus 1 keys tab expect-focus 3 close wait-gone Configuration \
  window "$title" menu 2 expect-exit 0 60000 ||
  fail "event checks failed"

echo "monitor window test passed"
