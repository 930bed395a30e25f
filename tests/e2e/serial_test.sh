#!/usr/bin/env bash
# serial_test.sh CASE MODE PROBE WORKDIR
#   CASE transact: answers before their "Z", characters after a "Z" starting the next answer,
#                  the reset's purge, and a board that sends nothing.
#   CASE unopenable: natively, a port that another opener holds; under Wine (which lets a second
#                  opener in, and opens a COM port whose mapped device is missing) a COM port
#                  that no device stands behind.
#   MODE native (PROBE is the Linux probe, the port is the pty's path) or wine (PROBE is the
#   Windows probe: the transact case runs in a prefix of its own where COM1 leads to the pty; the
#   unopenable case changes nothing and runs in the build's prefix, beside the unit tests).
set -u
case_name=$1 mode=$2 probe=$3 work=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
board_script=$source_dir/tests/serial_probe/fake_board.py
run=$work/$case_name-$mode
rm -rf "$run" && mkdir -p "$run"
board_pid=
cleanup() { [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- probe output:"; cat "$run"/probe*.out 2>/dev/null
  echo "--- board output:"; cat "$run/board.out" 2>/dev/null
  exit 1
}

# The prefix, a copy of the build's one with COM1 mapped, is made once per build folder and kept.
prepare_wine_prefix() {
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.serial-ready" ]; then
      "$source_dir/scripts/wine-run" --copy-prefix "$WINEPREFIX" &&
        wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$work/wine-com1" /f >/dev/null 2>&1 &&
        wineserver -w &&
        touch "$WINEPREFIX/.serial-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# start_board LINK REPLY...: the board's pty appears at LINK.
start_board() {
  rm -f "$1"
  python3 -u "$board_script" "$@" >"$run/board.out" 2>&1 &
  board_pid=$!
  for _ in $(seq 600); do [ -L "$1" ] && return 0; sleep 0.1; done
  fail "the board did not start"
}

# run_probe OUTFILE PORT STEP...
run_probe() {
  local out=$1
  shift
  if [ "$mode" = wine ]; then
    "$source_dir/scripts/wine-run" "$probe" "$@" >"$out" 2>&1
  else
    "$probe" "$@" >"$out" 2>&1
  fi
}

# A second opener of the port while the first probe holds it; gives the second one's code.
expect_held_port() {
  start_board "$link" "" ""
  run_probe "$run/probe-holder.out" "$port" 01 01 &
  local holder=$!
  # The holder has the port once its first frame reached the board.
  for _ in $(seq 300); do grep -q '^frame' "$run/board.out" && break; sleep 0.1; done
  grep -q '^frame' "$run/board.out" || fail "the first probe never wrote"
  run_probe "$run/probe-second.out" "$port" 01
  local rc=$?
  wait "$holder"
  return $rc
}

mkdir -p "$work"
if [ "$mode" = wine ]; then
  [ "$case_name" = transact ] && prepare_wine_prefix
  link=$work/wine-com1 port=COM1
else
  link=$run/board port=$run/board
fi

case $case_name in
transact)
  start_board "$link" "I0A02Z45" "67Z89" ""
  run_probe "$run/probe.out" "$port" 00 01 reset 01
  rc=$?
  [ $rc -eq 0 ] || fail "probe ended with $rc"
  expected=$'answer: [I0A02]\nanswer: [4567]\nreset\nanswer: []'
  [ "$(tr -d '\r' <"$run/probe.out")" = "$expected" ] || fail "unexpected answers"
  frames=$(grep '^frame' "$run/board.out" | tr '\n' ' ')
  [ "$frames" = "frame G0047Z frame G0146Z frame G0146Z " ] || fail "unexpected frames: $frames"
  ;;
unopenable)
  if [ "$mode" = wine ]; then
    port=COM99
    run_probe "$run/probe-second.out" "$port" 01
    rc=$?
  else
    expect_held_port
    rc=$?
  fi
  [ $rc -eq 2 ] || fail "the opener ended with $rc, expected 2"
  expected="box: Barovane|Can't open the following port: $port"$'\nThis port is may be in use'
  [ "$(tr -d '\r' <"$run/probe-second.out")" = "$expected" ] || fail "unexpected box"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name ($mode)"
