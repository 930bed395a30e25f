#!/usr/bin/env python3
"""Fault tests of Barovane.exe under Wine: the real program on an Xvfb display, COM1 mapped to
the board simulator, the test drivers doing what a person at the screen would. Usage:
win32_faults_test.py CASE [options]. Each case works in a copy of the build's prefix with its
COM1 mapped to a link of its own, so cases can run side by side."""

import argparse
import datetime
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import (LOG_LINE, LOG_TOLERANCE, UPLOAD_TOLERANCE, CaptureServer, Failure, Simulator,  # noqa: E402
                         check, compare, fresh_folder, free_port, log_readings, preferences,
                         read_text, run_case, start_xvfb, wait_until)
from faults_test import SilentServer, log_lines, with_line  # noqa: E402
from programs_test import wine_prefix  # noqa: E402

MONITOR = "Barovane 1.2 - Monitor"
CONFIGURATION = "Configuration"
QUIT_MENU = "2"
CONFIGURATION_MENU = "1"
ALTITUDE_FIELD = "3"
SAVE_BUTTON = "4"
# Wine's start, the board reset and identification take about 15 s, each reading about 5 s more;
# the limit leaves room for a machine busy with builds.
READINGS_TIMEOUT = 180
# A window's wait in milliseconds: a program start on a machine busy with builds can take long.
WINDOW_WAIT = "120000"
# Quit must not wait for the thread: the shortest wait it could be caught in is the rest of a
# reset phase (over 2.5 s where the cases place it), so a limit under that shows it did not.
QUIT_LIMIT_MS = 2000
# A folder name outside code page 1252 (Polish, Greek, Cyrillic).
UNICODE_FOLDER = "\u0141ukasz \u03a9\u03bc\u03ad\u03b3\u03b1 \u042e\u043b\u0438\u044f"


def wine_env(prefix):
    # Wine under C.UTF-8 names files in UTF-8 and gives the prefix ANSI code page 1252.
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LANG="C.UTF-8",
                LC_ALL="C.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def ended_how(code, text):
    """How a driver ended, for a failure that its own output may not explain."""
    how = f"killed by {signal.Signals(-code).name}" if code < 0 else f"exit code {code}"
    if not text.strip():
        # Each driver writes "> VERB" before it does anything: with no line at all, Wine ended it
        # before it began (Wine's own messages are muted).
        how += ", no output at all: it ended before its first step"
    return how


class Session:
    """A private Xvfb display and the programs of one case in the shared prefix."""

    def __init__(self, args, work):
        self.args, self.work = args, work
        self.env = wine_env(args.wine_prefix)
        self.xvfb, self.env["DISPLAY"] = start_xvfb()
        # One wineserver for the whole case. Left to itself it ends a few seconds after the last
        # Wine process of the prefix, and a driver started in that moment (after Quit, before
        # the next start) meets a server on its way out and ends before its first step.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.explorers = []
        self.desktop = None
        self.runs = self.starts = 0

    def start(self, folder, *switches):
        """Starts Barovane.exe from its folder in a Wine virtual desktop of its own, which has
        a notification area (without one, Wine spends 2 s removing the tray icon)."""
        self.starts += 1
        self.desktop = f"barovane-faults-{os.getpid()}-{self.starts}"
        with open(os.path.join(folder, "wine-output.txt"), "ab") as out:
            self.explorers.append(subprocess.Popen(
                ["wine", "explorer", f"/desktop={self.desktop},1024x768",
                 os.path.join(folder, "Barovane.exe"), *switches], stdout=out, stderr=out,
                stdin=subprocess.DEVNULL, cwd=folder, env=self.env))

    def _command(self, tool, verbs):
        self.runs += 1
        out = os.path.join(self.work, f"driver-{self.runs}.txt")
        desktop = ["desktop", self.desktop, WINDOW_WAIT] if self.desktop else []
        return ["wine", tool, *desktop, *verbs], out

    def drive(self, *verbs, tool=None):
        """Runs a driver to its end; its output, or a Failure with it."""
        command, out = self._command(tool or self.args.driver, verbs)
        with open(out, "wb") as f:
            code = subprocess.run(command, stdout=f, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, env=self.env, timeout=240).returncode
        text = read_text(out)
        check(code == 0, f"driver {' '.join(verbs)} failed ({ended_how(code, text)}):\n{text}")
        return text

    def faults(self, *verbs):
        return self.drive(*verbs, tool=self.args.fault_driver)

    def drive_in_background(self, *verbs, tool=None):
        command, out = self._command(tool or self.args.driver, verbs)
        with open(out, "wb") as f:
            process = subprocess.Popen(command, stdout=f, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, env=self.env)
        return process, out

    def quit(self):
        """Quit from the monitor window's menu: the program must end with code 0."""
        text = self.faults("window", MONITOR, WINDOW_WAIT, "quit", QUIT_MENU, "15000")
        m = re.search(r"exit code (\d+) after (\d+) ms", text)
        check(m and m.group(1) == "0", f"Quit did not end the program with code 0:\n{text}")
        return int(m.group(2))

    def kill_program(self):
        """Ends the program at once, wherever it is, as a crash would."""
        self.faults("window", MONITOR, WINDOW_WAIT, "terminate")

    def end(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        for explorer in self.explorers:
            try:
                explorer.wait(timeout=15)
            except subprocess.TimeoutExpired:
                explorer.kill()
                explorer.wait()
        self.xvfb.terminate()
        self.xvfb.wait()


def program_folder(args, folder, prefs):
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(args.program, os.path.join(folder, "Barovane.exe"))
    with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
        f.write(prefs)
    return folder


def log_count(folder):
    return read_text(os.path.join(folder, "Barovane.log")).count("\r\n")


def case_prefix(args, work):
    """The options with the case's own prefix (a copy of the build's) and COM1 link, both in the
    case's folder."""
    args = argparse.Namespace(**dict(vars(args), wine_prefix=os.path.join(work, "wineprefix"),
                                     com1_link=os.path.join(work, "com1")))
    wine_prefix(args)
    return args


def case(run):
    """Runs a case with its folder, prefix, simulator list and Wine session, and cleans up after
    it (the prefix copy too: it is large)."""
    def wrapped(args):
        work = fresh_folder(args.work)
        args = case_prefix(args, work)
        session = Session(args, work)
        sims = []
        try:
            run(args, work, session, sims)
        finally:
            session.end()
            for sim in sims:
                sim.stop()
            shutil.rmtree(args.wine_prefix, ignore_errors=True)
    return wrapped


def simulator(args, work, sims, *options):
    sims.append(Simulator(args.board_sim, fresh_folder(os.path.join(work, f"board{len(sims)}")),
                          *options, link=args.com1_link))
    return sims[-1]


@case
def upload_refused(args, work, session, sims):
    """An upload target that refuses: one error box opens, owned by none of another program's
    windows (the one in front when it opens stays usable), and stays the only one while nobody
    clicks it, the readings go on being logged meanwhile, and once it is dismissed the next
    failure opens one again."""
    simulator(args, work, sims)
    port = free_port()
    folder = program_folder(args, os.path.join(work, "program"),
                            preferences("COM1", upload=1, server="127.0.0.1", server_port=port))
    session.start(folder)
    session.faults("window", MONITOR, WINDOW_WAIT, "foreground",
                   "expect-box-owner", "Error", "90000", "expect-boxes", "Error", "1", "0")
    opened_at = log_count(folder)
    wait_until(lambda: log_count(folder) >= opened_at + 3, READINGS_TIMEOUT,
               "three readings logged while the box is open")
    session.faults("expect-boxes", "Error", "1", "0",
                   "dismiss-box", "Error", f"Server 127.0.0.1:{port} not found.", "5000",
                   "expect-boxes", "Error", "1", "30000")
    session.quit()
    log_lines(os.path.join(folder, "Barovane.log"))
    print(f"{log_count(folder)} readings logged, {log_count(folder) - opened_at} of them "
          "while the first box was open")


@case
def upload_silent(args, work, session, sims):
    """An upload target that accepts and never answers: readings and uploads go on, no box."""
    simulator(args, work, sims)
    silent = SilentServer()
    try:
        folder = program_folder(args, os.path.join(work, "program"),
                                preferences("COM1", upload=1, server="127.0.0.1",
                                            server_port=silent.port))
        session.start(folder)
        wait_until(lambda: log_count(folder) >= 3 and len(silent.connections) >= 3,
                   READINGS_TIMEOUT, "three readings and three uploads")
        session.faults("window", MONITOR, "expect-boxes", "Error", "0", "0")
        session.quit()
        log_lines(os.path.join(folder, "Barovane.log"))
    finally:
        silent.close()


@case
def board_silent(args, work, session, sims):
    """A board that falls silent is reset and identified again, and its readings resume."""
    # Answers: identify, two readings; then one measurement frame is left unanswered.
    sim = simulator(args, work, sims, "--silent-after", "3", "--resume-after", "1")
    folder = program_folder(args, os.path.join(work, "program"), preferences("COM1"))
    session.start(folder, "/NOGUI")
    wait_until(lambda: log_count(folder) >= 3, READINGS_TIMEOUT, "a reading after the silence")
    session.quit()
    kinds = [entry.split()[0] if entry else "" for entry in sim.entries()]
    check(kinds[:5] == ["identify", "measure", "measure", "ignored", "identify"],
          f"the board was not identified again after its silence: {sim.entries()}")
    compare(log_readings(os.path.join(folder, "Barovane.log")), sim.measures(), LOG_TOLERANCE,
            "log line")


# The tooltip of a reading, its three values as groups, and the same below the line that says
# since when none has come.
READING_TIP = r"(-?\d+(?:\.\d)?) C, (\d+(?:\.\d)?) hPa, (\d+(?:\.\d)?)% HR"
OVERDUE_TIP = r"No reading since (\d\d):(\d\d)\n" + READING_TIP


@case
def reading_overdue(args, work, session, sims):
    """A board silent for longer than three readings take: the tray icon turns to another image
    and the tooltip's first line says since when no reading has come, the last values below it,
    while the status bar keeps them; the next reading puts icon and tooltip back."""
    # Answers: identify and one reading; then a measurement and two identifications go
    # unanswered (23 s), past the 15 s of three intervals with no pause between readings.
    simulator(args, work, sims, "--silent-after", "2", "--resume-after", "3")
    folder = program_folder(args, os.path.join(work, "program"), preferences("COM1"))
    session.start(folder)
    text = session.drive(
        "window", MONITOR, WINDOW_WAIT, "expect-tray-tip", READING_TIP, "90000",
        "note-tray-image", "expect-tray-tip", OVERDUE_TIP, "60000",
        "expect-status", "0", "\t$3 C", "expect-status", "1", "\t$4 hPa",
        "expect-status", "2", "\t$5% HR", "expect-tray-image", "other", "5000",
        "expect-tray-tip", READING_TIP, "60000", "expect-tray-image", "noted", "5000")
    session.quit()
    tips = re.findall(r'tray tip "(.*)"', text)
    # The one reading before the silence, logged a moment before it was shown.
    m = LOG_LINE.match(read_text(os.path.join(folder, "Barovane.log")).split("\r\n")[0])
    logged = datetime.datetime(*(int(g) for g in m.group(3, 2, 1, 4, 5)))
    since = [(t.strftime("%H:%M")) for t in (logged, logged + datetime.timedelta(minutes=1))]
    check(tips[1].startswith(tuple(f"No reading since {t}" for t in since)),
          f"{tips[1]!r} for the reading logged at {since[0]}")
    print("tooltips: " + ", ".join(tips))


def make_read_only(path):
    """Makes the file refuse every write, also through a handle that is already open and also
    for root (the tests run as root, for whom mode bits alone change nothing): the immutable
    flag. Where it cannot be set, the mode bits must do; returns whether writes now fail."""
    if subprocess.run(["chattr", "+i", path], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL, check=False).returncode == 0:
        return True
    os.chmod(path, 0o444)
    return False


@case
def log_read_only(args, work, session, sims):
    """The log file made read-only while the program runs: readings and uploads go on, the
    program quits normally, and the log keeps its whole lines; started again with the log
    still read-only, it runs on without it."""
    sim = simulator(args, work, sims)
    server = CaptureServer()
    folder = program_folder(args, os.path.join(work, "program"),
                            preferences("COM1", upload=1, server="127.0.0.1",
                                        server_port=server.port))
    log = os.path.join(folder, "Barovane.log")
    try:
        session.start(folder, "/NOGUI")
        wait_until(lambda: log_count(folder) >= 2, READINGS_TIMEOUT, "two log lines")
        writes_fail = make_read_only(log)
        kept = read_text(log)
        uploads = server.count()
        wait_until(lambda: server.count() >= uploads + 3, READINGS_TIMEOUT,
                   "three uploads after the log became read-only")
        session.quit()
        lines = log_lines(log)
        compare(server.readings(), sim.measures(), UPLOAD_TOLERANCE, "upload")
        check(not writes_fail or read_text(log) == kept, "the read-only log changed")
        # Started again with the log still read-only: the program cannot open it and runs on
        # without it.
        uploads = server.count()
        session.start(folder, "/NOGUI")
        wait_until(lambda: server.count() >= uploads + 2, READINGS_TIMEOUT,
                   "two uploads with a read-only log")
        session.quit()
        check(not writes_fail or read_text(log) == kept, "the read-only log changed")
        print(f"{len(lines)} whole log lines, {server.count()} uploads; writes to the log "
              f"{'failed' if writes_fail else 'went on (mode bits only)'}")
    finally:
        subprocess.run(["chattr", "-i", log], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        server.close()


def save_steps(values):
    """Driver verbs that save each value as the altitude through the configuration window
    (the driver finds shown windows only: the monitor window must not be hidden)."""
    steps = []
    for value in values:
        steps += ["window", MONITOR, WINDOW_WAIT, "menu", CONFIGURATION_MENU,
                  "window", CONFIGURATION, WINDOW_WAIT, "settext", ALTITUDE_FIELD, value,
                  "click", SAVE_BUTTON, "wait-gone", CONFIGURATION, WINDOW_WAIT]
    return steps


@case
def killed_during_save(args, work, session, sims):
    """The program killed while the configuration window's Save runs again and again: the
    preferences file is always the old or the new one, whole."""
    simulator(args, work, sims)  # a port that opens, so no box holds the main thread
    folder = program_folder(args, os.path.join(work, "program"), preferences("COM1"))
    prefs = os.path.join(folder, "Barovane.prefs")
    temporary = prefs + ".tmp"
    # Two values of different lengths, so that a cut file cannot pass for either.
    values = ("1234567", "-8")
    session.start(folder, "/NOLOG")
    whole = set()
    for value in values:
        session.drive(*save_steps([value]))
        whole.add(open(prefs, "rb").read())
    check(len(whole) == 2, "the two saves wrote the same file")
    session.quit()
    rng = random.Random(15)
    kills, leftovers = 12, 0
    for attempt in range(kills):
        before = open(prefs, "rb").read()
        session.start(folder, "/NOLOG")
        saver, _ = session.drive_in_background(*save_steps(values * 100))
        wait_until(lambda: open(prefs, "rb").read() != before, READINGS_TIMEOUT,
                   "the first save")
        # Somewhere in the run of saves; any moment will do, so it is drawn at random.
        time.sleep(rng.uniform(0.0, 1.5))
        session.kill_program()
        saver.kill()  # it would wait for windows that are gone
        saver.wait()
        content = open(prefs, "rb").read()
        check(content in whole, f"kill {attempt + 1}: torn preferences file {content!r}")
        leftovers += os.path.exists(temporary)
    # The next start removes a temporary file that a kill left behind.
    with open(temporary, "wb") as f:
        f.write(b"COM1\r\n12")
    session.start(folder, "/NOLOG")
    session.faults("window", MONITOR, WINDOW_WAIT)
    wait_until(lambda: not os.path.exists(temporary), 30, "the temporary file to go")
    session.quit()
    print(f"{kills} kills during saves, {leftovers} left a temporary file")


@case
def quit_while_waiting(args, work, session, sims):
    """Quit while the acquisition thread is in the board reset, in the wait for an answer and
    in a ten-minute pause: the program ends at once with code 0."""
    # name, simulator options, DelayMinutes, board log entry, seconds after it to quit.
    # A silent board's frame arrives at the start of a 5 s answer wait, after which the 4 s
    # reset begins; an answered identification is followed by the pause 5 s later.
    cases = [("reset", ("--silent",), "0", "ignored identify", 6.0),
             ("answer-wait", ("--silent",), "0", "ignored identify", 0.5),
             ("pause", (), "10", "identify", 6.5)]
    figures = []
    for name, options, delay, entry, after in cases:
        sim = simulator(args, work, sims, *options)
        folder = program_folder(args, os.path.join(work, name),
                                with_line(preferences("COM1"), 6, delay))
        go = os.path.join(work, f"go-{name}")
        session.start(folder, "/NOGUI")
        quitter, out = session.drive_in_background(
            "window", MONITOR, WINDOW_WAIT, "wait-file", windows_path(go), "120000",
            "quit", QUIT_MENU, "15000", tool=args.fault_driver)
        wait_until(lambda: entry in sim.entries(), READINGS_TIMEOUT, repr(entry))
        seen = time.monotonic()
        # Placed inside the phase: the offset from the board's entry is the point here.
        time.sleep(max(0.0, seen + after - time.monotonic()))
        open(go, "w").close()
        quitter.wait(timeout=60)
        text = read_text(out)
        m = re.search(r"exit code (\d+) after (\d+) ms", text)
        check(m, f"{name}: no exit seen:\n{text}")
        code, took = int(m.group(1)), int(m.group(2))
        figures.append((name, code, took))
        sim.stop()
    print("Quit took: " + ", ".join(f"{name} {took} ms" for name, _, took in figures))
    for name, code, took in figures:
        check(code == 0, f"{name}: exit code {code}")
        check(took <= QUIT_LIMIT_MS, f"{name}: Quit took {took} ms")


@case
def unicode_folder(args, work, session, sims):
    """The program in a folder whose name code page 1252 cannot hold: it logs there, saves its
    settings there and reads them back at the next start."""
    text = session.faults("code-page")
    check("code page 1252" in text, f"the prefix does not use code page 1252:\n{text}")
    simulator(args, work, sims)
    folder = program_folder(args, os.path.join(work, UNICODE_FOLDER), preferences("COM1"))
    session.start(folder)
    wait_until(lambda: log_count(folder) >= 2, READINGS_TIMEOUT, "two log lines")
    session.drive(*save_steps(["777"]))
    lines = read_text(os.path.join(folder, "Barovane.prefs")).split("\r\n")
    check(lines[1] == "777", f"the save did not reach the file: {lines[:3]}")
    session.quit()
    session.start(folder)
    session.drive("window", MONITOR, WINDOW_WAIT, "menu", CONFIGURATION_MENU,
                  "window", CONFIGURATION, WINDOW_WAIT, "expect-text", ALTITUDE_FIELD, "777",
                  "close", "wait-gone", CONFIGURATION, "30000")
    session.quit()
    log_lines(os.path.join(folder, "Barovane.log"))


def register_page_handler(session, opened):
    """.html pages open with cmd, which writes down the file it was given: the choice of program
    stays the system's, as on Windows, and no browser starts. One Wine process for both keys."""
    handler = f"C:\\windows\\system32\\cmd.exe /c echo %1> {windows_path(opened)}"
    escaped = handler.replace("\\", "\\\\").replace('"', '\\"')
    entries = os.path.join(session.work, "page-handler.reg")
    with open(entries, "w", encoding="latin-1") as f:
        f.write("REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\.html]\r\n@=\"barovanetest.html\"\r\n\r\n"
                "[HKEY_CLASSES_ROOT\\barovanetest.html\\shell\\open\\command]\r\n"
                f"@=\"{escaped}\"\r\n")
    code = subprocess.run(["wine", "reg", "import", windows_path(entries)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=session.env).returncode
    check(code == 0, "registering the test's page handler")


def page_figure(page, name):
    m = re.search(rf'<span id="{name}">(\d+)</span>', page)
    return int(m.group(1)) if m else None


@case
def report_while_logging(args, work, session, sims):
    """The "Barovane History" entry while the monitor runs and logs, after a crash left a cut
    line in the log: the report reads the log the monitor holds open, shows no box (the skipped
    line is counted in the page), writes the page with the readings and opens it."""
    simulator(args, work, sims)
    folder = program_folder(args, os.path.join(work, "program"), preferences("COM1"))
    shutil.copy2(args.report, os.path.join(folder, "barovane-report.exe"))
    # A line cut off by a crash; the monitor ends it before its first reading.
    cut = datetime.datetime.now().strftime("%-d/%-m/%Y:%-H/%-M:7.4:10").encode("latin-1")
    with open(os.path.join(folder, "Barovane.log"), "wb") as f:
        f.write(cut)
    opened = os.path.join(work, "opened.txt")
    session.start(folder, "/NOGUI")
    register_page_handler(session, opened)  # while the monitor starts
    wait_until(lambda: log_count(folder) >= 2, READINGS_TIMEOUT, "a reading logged")
    # The cut line is the log's first; each line after it is a reading.
    before = log_count(folder) - 1
    # As the Start-menu entry runs it: the log beside the program, the page beside the log.
    text = session.faults("shortcut", f'"{windows_path(folder)}\\barovane-report.exe" --open',
                          WINDOW_WAIT)
    after = log_count(folder) - 1
    check("exit code 0" in text, f"the report failed:\n{text}")
    page = read_text(os.path.join(folder, "Barovane-history.html"))
    readings = page_figure(page, "reading-count")
    check(readings is not None and before <= readings <= after,
          f"the page holds {readings} readings, the log {before} to {after}")
    check(page_figure(page, "skipped") == 1, "the page counts the cut line as skipped")
    wait_until(lambda: read_text(opened).strip(), 60, "the page handed to the page handler")
    check(read_text(opened).strip().strip('"') == windows_path(folder) + "\\Barovane-history.html",
          f"the handler got {read_text(opened)!r}")
    session.quit()
    print(f"the page holds {readings} readings of the running monitor's log")


CASES = {
    "upload-refused": upload_refused,
    "upload-silent": upload_silent,
    "board-silent": board_silent,
    "reading-overdue": reading_overdue,
    "log-read-only": log_read_only,
    "killed-during-save": killed_during_save,
    "quit-while-waiting": quit_while_waiting,
    "unicode-folder": unicode_folder,
    "report-while-logging": report_while_logging,
}


def main():
    return run_case(CASES, ("program", "driver", "fault_driver", "board_sim", "work", "report"))


if __name__ == "__main__":
    sys.exit(main())
