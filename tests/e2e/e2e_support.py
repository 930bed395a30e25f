"""Pieces the program-level tests share: the board simulator, a program folder, a capture
server for uploads, and readers for the log file and the simulator's own log."""

import argparse
import datetime
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse


class Failure(Exception):
    pass


class Skip(Exception):
    pass


SKIPPED = 77


def run_case(cases, paths, flags=()):
    """Runs the case named on the command line and gives the exit code: 0 passed, 1 failed,
    SKIPPED skipped. paths are options that name files: made absolute, since the programs run
    from other folders (and Wine takes only absolute prefixes); flags are on/off options."""
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=cases)
    for name in paths:
        parser.add_argument("--" + name.replace("_", "-"))
    for name in flags:
        parser.add_argument("--" + name.replace("_", "-"), action="store_true")
    args = parser.parse_args()
    for name in paths:
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    try:
        cases[args.case](args)
    except Skip as skip:
        print(f"skipped: {skip}")
        return SKIPPED
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("passed")
    return 0


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, timeout, what, seen=None):
    """Waits for condition(); on time-out, says what was awaited and, with seen(), what was."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise Failure(f"timed out after {timeout} s waiting for {what}"
                  + (f" (saw {seen()})" if seen else ""))


def start_xvfb():
    """An X server on a display number of its own choosing (no clash with tests beside it):
    returns the process and the DISPLAY value."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], pass_fds=[write_end],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    check(display.isdigit(), "Xvfb gave no display number")
    return xvfb, ":" + display


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run_command(words, stdin_text=None, env=None):
    """A settings command to its end: its code and output as text."""
    return subprocess.run(words, input=stdin_text, capture_output=True, text=True, timeout=60,
                          env=env)


def folder_state(folder):
    """Every file of the folder with its bytes: what "nothing saved" compares."""
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except FileNotFoundError:
        return ""


class Simulator:
    """board_sim on a fresh pseudo-terminal; log lines tell what it meant to send."""

    def __init__(self, board_sim, folder, *options, link=None):
        self.log_path = os.path.join(folder, "board_sim.log")
        self.link = link
        args = [board_sim, "--log", self.log_path, *options]
        if link:
            args += ["--link", link]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.device = self.process.stdout.readline().strip()
        check(self.device.startswith("/dev/"), f"board_sim gave no device path: {self.device!r}")

    def entries(self):
        return read_text(self.log_path).splitlines()

    def measures(self):
        """(temperature, pressure, humidity) meant by each measurement answer, in order."""
        found = []
        for line in self.entries():
            words = line.split()
            if words and words[0] == "measure":
                found.append(tuple(float(w) for w in words[4:7]))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)


def preferences(port, upload=0, server="upload.cloudrally.example", server_port=80, altitude=0):
    """The 18 lines of Barovane.prefs: no pause between readings."""
    lines = [port, str(altitude), "0", "0", "0", "0", "0", "0", "0", "0", "E2ESTATION", "",
             server, str(server_port), "", "0", "0", str(upload)]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def program_folder(folder, program, prefs):
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
        f.write(prefs)
    return copy


LOG_LINE = re.compile(r"^(\d{1,2})/(\d{1,2})/(\d{4}):(\d{1,2})/(\d{1,2}):(-?[\d.]+):(-?[\d.]+):(-?[\d.]+)$")


def log_readings(path, now=None):
    """Readings of Barovane.log, each line checked for its form and its local time."""
    text = read_text(path)
    check(text == "" or text.endswith("\r\n"), f"log does not end with CR LF: {text!r}")
    readings = []
    for line in text.split("\r\n")[:-1]:
        m = LOG_LINE.match(line)
        check(m, f"malformed log line {line!r}")
        day, month, year, hour, minute = (int(g) for g in m.groups()[:5])
        stamp = datetime.datetime(year, month, day, hour, minute)
        current = now or datetime.datetime.now()
        check(abs((current - stamp).total_seconds()) < 180, f"log line {line!r} is not local time")
        readings.append(tuple(float(g) for g in m.groups()[5:]))
    return readings


# The log cuts each value to one decimal; the counts add their own step on top.
LOG_TOLERANCE = (0.11, 0.2, 0.5)
# The upload keeps two decimals of Fahrenheit and humidity and six of inches of mercury.
UPLOAD_TOLERANCE = (0.05, 0.1, 0.2)


def compare(got, meant, tolerance, what):
    check(len(got) <= len(meant), f"{len(got)} {what} but the board sent {len(meant)} readings")
    names = ("temperature", "pressure", "humidity")
    for index, (g, m) in enumerate(zip(got, meant)):
        for name, gv, mv, tol in zip(names, g, m, tolerance):
            check(abs(gv - mv) <= tol,
                  f"{what} {index + 1}: {name} {gv} but the board meant {mv:.4f} (+-{tol})")


class CaptureServer:
    """Accepts connections on 127.0.0.1 and keeps every request received until the peer closed."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.requests = []
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._receive, args=(connection,), daemon=True).start()

    def _receive(self, connection):
        data = b""
        connection.settimeout(10)
        try:
            while chunk := connection.recv(4096):
                data += chunk
        except OSError:
            pass
        connection.close()
        with self.lock:
            self.requests.append(data.decode("latin-1"))

    def count(self):
        with self.lock:
            return len(self.requests)

    def readings(self):
        """(temperature C, pressure hPa, humidity %) of each upload, its form checked."""
        with self.lock:
            requests = list(self.requests)
        found = []
        for request in requests:
            head = request.split("\r\n")
            check(len(head) == 5 and head[3:] == ["", ""], f"malformed upload {request!r}")
            m = re.match(r"^GET http://127\.0\.0\.1:(\d+)/WeatherUnderground\?(\S+) HTTP/1\.1$",
                         head[0])
            check(m and int(m.group(1)) == self.port, f"bad request line {head[0]!r}")
            check(head[1] == f"Host: 127.0.0.1:{self.port}", f"bad Host line {head[1]!r}")
            query = dict(urllib.parse.parse_qsl(m.group(2), keep_blank_values=True))
            check(query.get("ID") == "E2ESTATION", f"bad station in {head[0]!r}")
            sent = datetime.datetime.strptime(query["dateutc"], "%Y-%m-%d %H:%M:%S")
            utc_now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
            check(abs((utc_now - sent).total_seconds()) < 180, f"dateutc not UTC in {head[0]!r}")
            found.append(((float(query["tempf"]) - 32) * 5 / 9,
                          float(query["baromin"]) / 0.02953,
                          float(query["humidity"])))
        return found

    def close(self):
        self.listener.close()


def free_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
