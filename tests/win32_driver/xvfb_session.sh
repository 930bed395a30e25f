# Sourced by the Win32 UI tests (with $source, the source folder, set): a scratch folder, a
# private Xvfb display, a Wine prefix of the test's own, and the clean-up of all three and of the
# program under test (set program_pid once it runs). Tests run in parallel: Xvfb picks a free
# display number itself, and each test has its own wineserver, so that no test's windows,
# desktops or `wineserver -k` meet another's.
work=$(mktemp -d)
xvfb_pid="" program_pid=""

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -d "$work/wineprefix" ] && WINEPREFIX=$work/wineprefix wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb on the first free display and exports DISPLAY.
start_xvfb() {
  local fd number
  exec {fd}< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 640x480x24 2>/dev/null)
  xvfb_pid=$!
  read -r -t 60 number <&"$fd"
  exec {fd}<&-
  [ -n "$number" ] || { echo "Xvfb gave no display number" >&2; return 1; }
  export DISPLAY=:$number
}

# A copy of the build's prepared prefix (much quicker than booting a new one); exports it.
own_wine_prefix() {
  "$source/scripts/wine-run" --copy-prefix "$work/wineprefix" || return 1
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
}
