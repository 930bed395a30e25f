#!/usr/bin/env python3
"""Runs the real programs against the board simulator: barovane natively, Barovane.exe under
Wine with COM1 mapped to the simulator's terminal. Usage: programs_test.py CASE [options]."""

import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse

from e2e_support import (LOG_TOLERANCE, UPLOAD_TOLERANCE, CaptureServer, Simulator, Skip,
                         check, compare, fresh_folder, free_port, log_readings, preferences,
                         program_folder, read_text, run_case, start_xvfb, wait_until)

# A zone away from UTC, so that a log stamped in UTC instead of local time shows.
TEST_ZONE = "BRV-5:30"
TEST_ZONE_OFFSET = datetime.timedelta(hours=5, minutes=30)
# Reset and identification take about 9 s, each reading about 5 s more; a request through the
# proxy counts once the proxy lets go of it (up to its 10 s time-out). A sanitizer build on a
# machine busy with builds can take several times that.
READINGS_TIMEOUT = 150


def zone_now():
    return (datetime.datetime.now(datetime.timezone.utc) + TEST_ZONE_OFFSET).replace(tzinfo=None)


class LinuxProgram:
    def __init__(self, program, folder, prefs, *switches, env=None):
        self.folder = folder
        path = program_folder(folder, program, prefs)
        self.out_path = os.path.join(folder, "stdout.txt")
        self.err_path = os.path.join(folder, "stderr.txt")
        env = dict(os.environ, TZ=TEST_ZONE, **(env or {}))
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([path, *switches], stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL, cwd="/", env=env)

    def log_path(self):
        return os.path.join(self.folder, "Barovane.log")

    def log_lines(self):
        return read_text(self.log_path()).count("\r\n")

    def stderr(self):
        return read_text(self.err_path)

    def stop(self):
        """Ends the program as the user would; its exit code must be 0."""
        check(self.process.poll() is None,
              f"program ended by itself (code {self.process.returncode}): {self.stderr()!r}")
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=10)
        check(code == 0, f"exit code {code} after SIGTERM")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def linux_readings(args):
    """Each reading gives one log line and one upload with the values the board meant."""
    work = fresh_folder(args.work)
    server = CaptureServer()
    sim = Simulator(args.board_sim, work)
    prefs = preferences(sim.device, upload=1, server="127.0.0.1", server_port=server.port)
    program = LinuxProgram(args.program, os.path.join(work, "program"), prefs)
    try:
        wait_until(lambda: program.log_lines() >= 3 and server.count() >= 3, READINGS_TIMEOUT,
                   "three log lines and three uploads")
        program.stop()
        logged = log_readings(program.log_path(), zone_now())
        uploaded, meant = server.readings(), sim.measures()
        check(len(uploaded) == len(logged), f"{len(logged)} log lines but {len(uploaded)} uploads")
        compare(logged, meant, LOG_TOLERANCE, "log line")
        compare(uploaded, meant, UPLOAD_TOLERANCE, "upload")
    finally:
        program.kill()
        sim.stop()
        server.close()


def through_proxy(request, server_port):
    """(temperature, pressure, humidity) of a request as a real proxy passed it on: the path and
    query of the request line and the station must arrive intact."""
    line = request.split("\r\n")[0]
    m = re.match(r"^GET (?:http://127\.0\.0\.1:%d)?/WeatherUnderground\?(\S+) HTTP/1\.[01]$"
                 % server_port, line)
    check(m, f"bad request line after the proxy {line!r}")
    query = dict(urllib.parse.parse_qsl(m.group(1), keep_blank_values=True))
    check(query.get("ID") == "E2ESTATION", f"bad station in {line!r}")
    return ((float(query["tempf"]) - 32) * 5 / 9, float(query["baromin"]) / 0.02953,
            float(query["humidity"]))


def linux_proxy_readings(args):
    """With the proxy on, each reading reaches the server through a real HTTP proxy."""
    proxy = shutil.which("tinyproxy")
    if not proxy:
        raise Skip("tinyproxy not installed")
    work = fresh_folder(args.work)
    server = CaptureServer()
    sim = Simulator(args.board_sim, work)
    proxy_port = free_port()
    config = os.path.join(work, "tinyproxy.conf")
    with open(config, "w") as f:
        f.write(f"Port {proxy_port}\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 10\n"
                f"LogLevel Error\nMaxClients 10\n")
    proxy_process = subprocess.Popen([proxy, "-d", "-c", config], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
    prefs = preferences(sim.device, upload=1, server="127.0.0.1", server_port=server.port)
    lines = prefs.decode("latin-1").split("\r\n")
    lines[14], lines[15], lines[16] = "127.0.0.1", str(proxy_port), "1"
    program = LinuxProgram(args.program, os.path.join(work, "program"),
                           "\r\n".join(lines).encode("latin-1"))
    try:
        wait_until(lambda: program.log_lines() >= 2 and server.count() >= 2, READINGS_TIMEOUT,
                   "two log lines and two uploads through the proxy",
                   lambda: f"{program.log_lines()} log lines, {server.count()} uploads, "
                           f"stderr {program.stderr()!r}")
        program.stop()
        with server.lock:
            requests = list(server.requests)
        uploaded = [through_proxy(request, server.port) for request in requests]
        compare(uploaded, sim.measures(), UPLOAD_TOLERANCE, "upload through the proxy")
    finally:
        program.kill()
        proxy_process.terminate()
        proxy_process.wait()
        sim.stop()
        server.close()


def linux_nolog_hidden(args):
    """/NOLOG creates no log; /NOGUI still reports an upload that finds no server."""
    work = fresh_folder(args.work)
    sim = Simulator(args.board_sim, work)
    port = free_port()
    prefs = preferences(sim.device, upload=1, server="127.0.0.1", server_port=port)
    program = LinuxProgram(args.program, os.path.join(work, "program"), prefs, "/nolog", "/NOGUI")
    try:
        message = f"Error: Server 127.0.0.1:{port} not found."
        wait_until(lambda: message in program.stderr(), READINGS_TIMEOUT, repr(message))
        check(len(sim.measures()) >= 1, "the failed upload came before any reading")
        program.stop()
        check(not os.path.exists(program.log_path()), "a log file was created despite /NOLOG")
    finally:
        program.kill()
        sim.stop()


def linux_silent_board(args):
    """A board that falls silent is reset and identified again, and its readings resume."""
    work = fresh_folder(args.work)
    # Answers: identify, two readings; then one measurement frame is left unanswered.
    sim = Simulator(args.board_sim, work, "--silent-after", "3", "--resume-after", "1")
    program = LinuxProgram(args.program, os.path.join(work, "program"), preferences(sim.device))
    try:
        wait_until(lambda: program.log_lines() >= 3, 60, "a reading after the silence")
        program.stop()
        kinds = [entry.split()[0] if entry else "" for entry in sim.entries()]
        check(kinds[:5] == ["identify", "measure", "measure", "ignored", "identify"],
              f"the board was not identified again after its silence: {sim.entries()}")
        compare(log_readings(program.log_path(), zone_now()), sim.measures(), LOG_TOLERANCE,
                "log line")
    finally:
        program.kill()
        sim.stop()


def linux_port_unopenable(args):
    """A port that cannot be opened is reported, and the program keeps running."""
    work = fresh_folder(args.work)
    port = os.path.join(work, "no-such-port")
    program = LinuxProgram(args.program, os.path.join(work, "program"), preferences(port))
    try:
        message = f"Barovane: Can't open the following port: {port}\nThis port is may be in use"
        wait_until(lambda: message in program.stderr(), 10, repr(message))
        time.sleep(1)
        program.stop()
        check(program.log_lines() == 0, "a reading was logged without a port")
    finally:
        program.kill()


class WineSession:
    """Barovane.exe in the e2e Wine prefix, on its own virtual X display."""

    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.xvfb, self.env["DISPLAY"] = start_xvfb()
        self.program = None

    def start(self, exe, folder, *switches):
        # Output goes to files: processes that Wine starts may hold a pipe open.
        with open(os.path.join(folder, "wine-output.txt"), "wb") as out:
            self.program = subprocess.Popen(["wine", exe, *switches], stdout=out, stderr=out,
                                            stdin=subprocess.DEVNULL, cwd=folder, env=self.env)

    def end(self):
        if self.xvfb.poll() is not None:
            return
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        if self.program:
            try:
                self.program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.program.kill()
        self.xvfb.terminate()
        self.xvfb.wait()


WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                        "wine-run")


def wine_prefix(args):
    """Prepares the e2e prefix once, from a copy of the build's prefix: COM1 is the simulator's
    link."""
    ready = os.path.join(args.wine_prefix, ".barovane-e2e-ready")
    if os.path.exists(ready):
        return
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run([WINE_RUN, "--copy-prefix", args.wine_prefix], **quiet)
    env = dict(os.environ, WINEPREFIX=args.wine_prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run(["wine", "reg", "add", r"HKLM\Software\Wine\Ports", "/v", "COM1", "/d",
                    args.com1_link, "/f"], env=env, **quiet)
    subprocess.run(["wineserver", "-w"], env=env, **quiet)
    open(ready, "w").close()


def windows_readings(args):
    """Barovane.exe, hidden, logs and uploads each reading with the values the board meant."""
    work = fresh_folder(args.work)
    server = CaptureServer()
    sim = Simulator(args.board_sim, work, link=args.com1_link)
    folder = os.path.join(work, "program")
    prefs = preferences("COM1", upload=1, server="127.0.0.1", server_port=server.port)
    exe = program_folder(folder, args.program, prefs)
    log = os.path.join(folder, "Barovane.log")
    wine = WineSession(args.wine_prefix)
    try:
        wine.start(exe, folder, "/NOGUI")
        wait_until(lambda: read_text(log).count("\r\n") >= 3 and server.count() >= 3, 60,
                   "three log lines and three uploads")
        wine.end()
        logged, uploaded, meant = log_readings(log), server.readings(), sim.measures()
        check(len(uploaded) == len(logged), f"{len(logged)} log lines but {len(uploaded)} uploads")
        compare(logged, meant, LOG_TOLERANCE, "log line")
        compare(uploaded, meant, UPLOAD_TOLERANCE, "upload")
    finally:
        wine.end()
        sim.stop()
        server.close()


CASES = {
    "linux-readings": linux_readings,
    "linux-proxy-readings": linux_proxy_readings,
    "linux-nolog-hidden": linux_nolog_hidden,
    "linux-silent-board": linux_silent_board,
    "linux-port-unopenable": linux_port_unopenable,
    "wine-prefix": wine_prefix,
    "windows-readings": windows_readings,
}


def main():
    return run_case(CASES, ("program", "board_sim", "work", "wine_prefix", "com1_link"))


if __name__ == "__main__":
    sys.exit(main())
