#!/usr/bin/env python3
"""The Linux program with a port that is late, lost and back, and what it tells the service
manager, read from a notification socket of the test's own. Usage: port_test.py CASE [options]."""

import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

from e2e_support import (LOG_TOLERANCE, Failure, Simulator, check, compare, fresh_folder,
                         log_readings, preferences, read_text, run_case, wait_until)
from faults_test import QUIT_SECONDS, with_line
from programs_test import READINGS_TIMEOUT, LinuxProgram, zone_now

# The adapter is plugged in this long after the program started.
LATE_SECONDS = 3
# A late device gives its first reading within this time of appearing (reset 4 s, identity 5 s,
# measurement 5 s, and the look for the device once a second).
FIRST_READING_SECONDS = 20
# A watchdog so long that a keep-alive on a timer would not come during the test: every one
# that comes is the acquisition's own.
LONG_WATCHDOG_USEC = 3600 * 1000000
# A watchdog short enough to need keep-alives within a pause of a minute.
SHORT_WATCHDOG_USEC = 2 * 1000000
# "12:05 20.1 °C 1013.2 hPa 55.0 %"
READING_STATUS = re.compile(r"^(\d\d):(\d\d) (-?\d+\.\d) °C (\d+\.\d) hPa (\d+\.\d) %$")


class NotifyListener:
    """An AF_UNIX datagram socket in the abstract namespace, as systemd's NOTIFY_SOCKET is: keeps
    each message the program sends as its list of NAME=VALUE assignments."""

    def __init__(self):
        name = f"barovane-port-test-{os.getpid()}-{id(self)}"
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind("\0" + name)
        self.address = "@" + name
        self.messages = []
        self.lock = threading.Lock()
        threading.Thread(target=self._receive, daemon=True).start()

    def _receive(self):
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                return
            with self.lock:
                self.messages.append(data.decode("utf-8").split("\n"))

    def env(self, watchdog_usec):
        return {"NOTIFY_SOCKET": self.address, "WATCHDOG_USEC": str(watchdog_usec)}

    def assignments(self):
        with self.lock:
            return [line for message in self.messages for line in message if line]

    def values(self, name):
        return [a[len(name) + 1:] for a in self.assignments() if a.startswith(name + "=")]

    def statuses(self):
        return self.values("STATUS")

    def keep_alives(self):
        return len(self.values("WATCHDOG"))

    def close(self):
        self.sock.close()


def stderr_lines(program):
    return program.stderr().splitlines()


def late_lost_back(args):
    """One process: the device appears 3 s after the start (a reading within 20 s), is pulled
    out (said once, nothing logged while it is away) and plugged back at the same link (readings
    again). The notification socket hears READY=1, the status of each state, and a keep-alive
    from each step; the lines on standard error read as the user's account of it."""
    work = fresh_folder(args.work)
    # Named as /dev/serial/by-id names are: a link that names the terminal while it exists.
    link = os.path.join(work, "usb-Barovane_Station_0001-if00-port0")
    notify = NotifyListener()
    program = LinuxProgram(args.program, os.path.join(work, "program"), preferences(link),
                           env=notify.env(LONG_WATCHDOG_USEC))
    sims = []
    try:
        waiting = f"waiting for {link}"
        wait_until(lambda: "waiting for it to appear" in program.stderr() and
                   waiting in notify.statuses() and "1" in notify.values("READY"),
                   READINGS_TIMEOUT, "the missing port said, READY=1 and the waiting status")
        time.sleep(LATE_SECONDS)  # the scenario's own delay: the adapter comes late
        sims.append(Simulator(args.board_sim, fresh_folder(os.path.join(work, "first")),
                              link=link))
        wait_until(lambda: program.log_lines() >= 1, FIRST_READING_SECONDS,
                   "a reading after the device appeared")
        wait_until(lambda: program.log_lines() >= 2, READINGS_TIMEOUT, "a second reading")

        sims[0].process.kill()  # pulled out: no goodbye
        sims[0].process.wait()
        # udev removes the by-id link with its device; left dangling, it could meet another
        # test's terminal that reuses the number.
        os.unlink(link)
        wait_until(lambda: len(stderr_lines(program)) >= 5 and notify.statuses()[-1] == waiting,
                   READINGS_TIMEOUT, "the lost port said and the waiting status")
        away = program.log_lines()
        sims.append(Simulator(args.board_sim, fresh_folder(os.path.join(work, "second")),
                              link=link))
        wait_until(lambda: program.log_lines() >= away + 2, READINGS_TIMEOUT,
                   "two readings from the board plugged back")
        program.stop()

        logged = log_readings(program.log_path(), zone_now())
        # What each board meant, in order: nothing logged while the port was away, and nothing
        # from an answer that the pull cut.
        compare(logged[:away], sims[0].measures(), LOG_TOLERANCE, "log line before the pull")
        compare(logged[away:], sims[1].measures(), LOG_TOLERANCE, "log line after the return")
        check_account(stderr_lines(program), link)
        check_statuses(notify, logged, waiting)
        check(notify.keep_alives() >= len(logged),
              f"{notify.keep_alives()} keep-alives for {len(logged)} readings")
        check(notify.values("READY") == ["1"], f"READY sent {notify.values('READY')}")
        check("1" in notify.values("STOPPING"), "no STOPPING=1 on the way out")
    finally:
        program.kill()
        for sim in sims:
            sim.stop()
        notify.close()


def check_account(lines, link):
    """The described box first, then one line for each change, and no more."""
    start = f"Barovane: {link}"
    expected = [f"Barovane: Can't open the following port: {link}",
                "This port is may be in use",
                f"{start}: No such file or directory; waiting for it to appear",
                f"{start} opened; resetting and identifying the board",
                None,
                f"{start} opened; resetting and identifying the board"]
    check(len(lines) == len(expected), f"standard error: {lines!r}")
    for line, want in zip(lines, expected):
        if want is None:
            check(re.fullmatch(re.escape(start) + r" failed \([^()]+\); waiting for it to come "
                               r"back", line), f"not the lost port's line: {line!r}")
        else:
            check(line == want, f"{line!r} where {want!r} was expected")


def check_statuses(notify, logged, waiting):
    """Each reading's status carries the values of its log line; the waiting status came at the
    start and again after the pull."""
    statuses = notify.statuses()
    readings = []
    for status in statuses:
        m = READING_STATUS.match(status)
        if m:
            readings.append(tuple(float(g) for g in m.groups()[2:]))
            clock = zone_now()
            stamp = clock.replace(hour=int(m.group(1)), minute=int(m.group(2)))
            check(abs((clock - stamp).total_seconds()) < 180, f"status time not local: {status!r}")
    # SIGTERM may come between a reading's log line and its status.
    check(0 <= len(logged) - len(readings) <= 1,
          f"{len(readings)} reading statuses for {len(logged)} log lines: {statuses!r}")
    compare(readings, logged, (0.001, 0.001, 0.001), "reading status")
    check(statuses.count(waiting) == 2, f"waiting status not twice: {statuses!r}")
    # The pull is noticed in the exchange under way, not taken for a silent board.
    check(not [s for s in statuses if s.startswith("no answer")],
          f"the pulled adapter taken for a silent board: {statuses!r}")


def silent_board(args):
    """A board that never answers: the status says since when, and in the minute's pause after
    each attempt the keep-alives go on without an exchange with the board."""
    work = fresh_folder(args.work)
    notify = NotifyListener()
    sim = Simulator(args.board_sim, fresh_folder(os.path.join(work, "board")), "--silent")
    program = LinuxProgram(args.program, os.path.join(work, "program"),
                           with_line(preferences(sim.device), 6, "1"),
                           env=notify.env(SHORT_WATCHDOG_USEC))
    opened = zone_now()
    try:
        prefix = "no answer from the board since "

        def silent_status():
            return [s for s in notify.statuses() if s.startswith(prefix)]

        wait_until(silent_status, READINGS_TIMEOUT, "the silent board's status")
        since = silent_status()[0][len(prefix):]
        check(re.fullmatch(r"\d\d:\d\d", since), f"no time in {silent_status()[0]!r}")
        stamp = opened.replace(hour=int(since[:2]), minute=int(since[3:]))
        check(abs((opened - stamp).total_seconds()) < 120,
              f"{since!r} is not when the port opened ({opened:%H:%M})")
        exchanges = len(sim.entries())
        before = notify.keep_alives()
        wait_until(lambda: notify.keep_alives() >= before + 3, 10, "keep-alives in the pause")
        check(len(sim.entries()) == exchanges, "the board was asked again within the pause")
        program.stop()
    finally:
        program.kill()
        sim.stop()
        notify.close()


def quit_while_waiting(args):
    """SIGTERM ends the program at once, with code 0, while it waits for a missing port."""
    work = fresh_folder(args.work)
    port = os.path.join(work, "no-such-adapter")
    program = LinuxProgram(args.program, os.path.join(work, "program"), preferences(port))
    try:
        wait_until(lambda: "waiting for it to appear" in program.stderr(), READINGS_TIMEOUT,
                   "the missing port said")
        start = time.monotonic()
        program.process.send_signal(signal.SIGTERM)
        try:
            code = program.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            raise Failure("still running 5 s after SIGTERM")
        took = time.monotonic() - start
        check(code == 0, f"exit code {code}")
        check(took <= QUIT_SECONDS, f"took {took:.2f} s to quit")
        check(program.log_lines() == 0 and not os.path.exists(program.log_path()),
              "a log without a port")
    finally:
        program.kill()


CASES = {
    "late-lost-back": late_lost_back,
    "silent-board": silent_board,
    "quit-while-waiting": quit_while_waiting,
}


def main():
    return run_case(CASES, ("program", "board_sim", "work"))


if __name__ == "__main__":
    sys.exit(main())
