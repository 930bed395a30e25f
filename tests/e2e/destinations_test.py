#!/usr/bin/env python3
"""Further upload destinations against services of the test's own on 127.0.0.1 (plain HTTP, and
HTTPS with a test certificate authority made with openssl), the programs against the board
simulator. Usage: destinations_test.py CASE [options]."""

import datetime
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import http.server
import urllib.parse

from e2e_support import (CaptureServer, Simulator, check, folder_state, fresh_folder, free_port,
                         preferences, program_folder, read_text, run_case, run_command,
                         wait_until)
from programs_test import READINGS_TIMEOUT, TEST_ZONE_OFFSET, LinuxProgram, WineSession
from port_test import NotifyListener

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http_server"))
from https_test_server import make_authority, make_server_cert  # noqa: E402

# The first retry comes 30 s after a failure, the next 60 s after that; then the catch-up.
RETRY_TIMEOUT = 180
LOG_LINE = re.compile(r"^(\d+)/(\d+)/(\d+):(\d+)/(\d+):([^:]+):([^:]+):([^:]+)$")


class Service:
    """An upload service: keeps each request (arrival time, path, query, the log's lines then)
    and answers as told:
    answers() gives (status, extra headers, body) for the request's number. down() stops
    listening (connections are refused) until up()."""

    def __init__(self, tls=None, answers=None):
        self.tls = tls
        # The log whose line count each request notes as it arrives (set once it is known).
        self.log = None
        self.answers = answers or (lambda number: (200, {}, "success"))
        self.requests = []
        self.lock = threading.Lock()
        self.port = free_port()
        self.server = None
        self.up()

    def up(self):
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                with service.lock:
                    lines = read_text(service.log).count("\r\n") if service.log else None
                    service.requests.append(
                        (time.monotonic(), url.path,
                         dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)), lines))
                    number = len(service.requests)
                status, headers, body = service.answers(number)
                data = body.encode()
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                # Each request on a connection of its own: down() then leaves none open.
                self.send_header("Connection", "close")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    self.wfile.write(data)
                except BrokenPipeError:
                    pass  # the program was killed while it waited

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        server.daemon_threads = True
        if self.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*self.tls)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.server = server

    def down(self):
        self.server.shutdown()
        self.server.server_close()

    def received(self):
        with self.lock:
            return list(self.requests)

    def count(self):
        return len(self.received())

    def url(self, path="/upload"):
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}{path}"


def destination_toml(name, url, station="E2EDEST", password="pw 1&2", interval=1, max_age=7,
                     allow_http=True, preset="custom"):
    return (f'[[destination]]\nname = "{name}"\npreset = "{preset}"\nurl = "{url}"\n'
            f'station-id = "{station}"\npassword = "{password}"\ninterval-seconds = {interval}\n'
            f"max-age-days = {max_age}\nallow-http = {'true' if allow_http else 'false'}\n")


def program_with(args, work, sim, toml_text, prefs=None, env=None):
    folder = os.path.join(work, "program")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Barovane.toml"), "w") as f:
        f.write(toml_text)
    return LinuxProgram(args.program, folder, prefs or preferences(sim.device), env=env)


def log_lines(program):
    """Each log line as (local time, (temperature, pressure, humidity))."""
    found = []
    path = program if isinstance(program, str) else program.log_path()
    for line in read_text(path).split("\r\n")[:-1]:
        m = LOG_LINE.match(line)
        check(m, f"malformed log line {line!r}")
        d, mo, y, h, mi = (int(g) for g in m.groups()[:5])
        found.append((datetime.datetime(y, mo, d, h, mi), tuple(float(g) for g in m.groups()[5:])))
    return found


def reading_of(query, credentials=("E2EDEST", "pw 1&2")):
    """(UTC time, (temperature, pressure, humidity)) of an upload query, its form checked."""
    for key in ("ID", "PASSWORD", "dateutc", "tempf", "baromin", "humidity"):
        check(key in query, f"{key} missing from {query}")
    check((query["ID"], query["PASSWORD"]) == credentials, f"credentials in {query}")
    stamp = datetime.datetime.strptime(query["dateutc"], "%Y-%m-%d %H:%M:%S")
    return stamp, ((float(query["tempf"]) - 32) * 5 / 9, float(query["baromin"]) / 0.02953,
                   float(query["humidity"]))


def caught_up_figures(sent, logged):
    """A reading sent from the log carries the log's figures (the upload cuts its decimals)."""
    return all(abs(a - b) <= 0.02 for a, b in zip(sent, logged))


def live_figures(sent, logged):
    """The log cuts each figure to one decimal; a reading sent as it was taken carries more."""
    return all(-0.02 <= a - b < 0.11 for a, b in zip(sent, logged))


def match_log(service, program, first_line=0, zone_offset=TEST_ZONE_OFFSET, checked=True,
              credentials=("E2EDEST", "pw 1&2")):
    """Each request matched to its log line (from first_line on): one sent from the log carries
    the line's figures and its logged minute in UTC (seconds 0); one sent as it was taken its
    full UTC time, in that minute (or the next, a minute's turn between the two clocks). Gives
    [(line index, True when sent from the log, arrival)] in the order of arrival; every line from
    first_line up to the last matched one must be there, and those sent from the log go oldest
    first (unless not checked: then only what matched so far, for waiting)."""
    lines = log_lines(program)[first_line:]
    matched = []
    for arrival, _, query, logged_then in service.received():
        stamp, figures = reading_of(query, credentials)
        taken = {m[0] for m in matched}
        # Two readings of one minute may carry the same figures: the first not yet sent is the
        # one (a line sent again after a crash matches only once none is left).
        from_log = [index for index, (local, logged) in enumerate(lines)
                    if stamp == local - zone_offset and caught_up_figures(figures, logged)]
        # A reading sent as it was taken is the newest line logged when it arrived.
        newest = len(lines) if logged_then is None else logged_then - first_line
        live = [index for index, (local, logged) in enumerate(lines[:newest])
                if 0 <= (stamp - (local - zone_offset)).total_seconds() < 120
                and live_figures(figures, logged) and index not in taken]
        fresh = [index for index in from_log if index not in taken]
        found = (fresh[0], True, arrival) if fresh else (live[-1], False, arrival) if live \
            else (from_log[0], True, arrival) if from_log else None
        if found is None and not checked:
            continue
        check(found is not None, f"a request matches no log line: {query} (lines {lines})")
        matched.append(found)
    if not checked:
        return matched
    indexes = {m[0] for m in matched}
    missing = [i for i in range(max(indexes, default=-1) + 1) if i not in indexes]
    check(missing == [], f"log lines {[first_line + i for i in missing]} never sent: {matched}")
    from_log = [m[0] for m in matched if m[1]]
    check(all(a <= b for a, b in zip(from_log, from_log[1:])),
          f"readings from the log not oldest first: {from_log}")
    return matched


def caught_up(matched, down_at, back_at):
    """The lines from down_at to back_at went from the log, and no line before the last one
    sent is still waiting."""
    sent = {m[0] for m in matched}
    return set(range(down_at, back_at)) <= {m[0] for m in matched if m[1]} and \
        sent == set(range(max(sent) + 1))


def test_authority(work):
    """The test authority and a server certificate from it, and one from another authority."""
    folder = os.path.join(work, "certs")
    os.makedirs(folder, exist_ok=True)
    ca = make_authority(folder, "ca")
    other = make_authority(folder, "other-ca")
    good = make_server_cert(folder, "good", ca, ["IP:127.0.0.1", "DNS:localhost"])
    stranger = make_server_cert(folder, "stranger", other, ["IP:127.0.0.1", "DNS:localhost"])
    return ca[1], good, stranger


# ---- the Linux program ----

def linux_https(args):
    """Over HTTPS with the test authority: readings arrive with the destination's fields and their
    full UTC time; a server whose certificate comes from another authority is refused, said once
    on stderr with the reason, and named in the service's status line."""
    work = fresh_folder(args.work)
    authority, good, stranger = test_authority(work)
    trusted, untrusted = Service(tls=good), Service(tls=stranger)
    trusted.log = os.path.join(work, "program", "Barovane.log")
    notify = NotifyListener()
    sim = Simulator(args.board_sim, work)
    program = program_with(
        args, work, sim,
        destination_toml("secure", trusted.url(), allow_http=False)
        + destination_toml("forged", untrusted.url(), allow_http=False),
        env={"BAROVANE_TEST_CA_FILE": authority, "NOTIFY_SOCKET": notify.address})
    try:
        wait_until(lambda: trusted.count() >= 3, READINGS_TIMEOUT, "three readings over HTTPS")
        wait_until(lambda: "forged: retrying" in program.stderr(), 20, "the refusal on stderr")
        wait_until(lambda: any("forged: retrying" in s for s in notify.statuses()), 20,
                   f"the status line to name the destination: {notify.statuses()[-3:]}")
        lines = program.stderr().splitlines()
        refused = [line for line in lines if "forged:" in line]
        check(len(refused) == 1 and "certificate" in refused[0], f"stderr {lines}")
        check(untrusted.count() == 0, "the forged server got a request")
        check(not any("secure" in line for line in lines), f"stderr {lines}")
        program.stop()
        for _, path, _, _ in trusted.received():
            check(path == "/upload", f"path {path}")
        match_log(trusted, program)
    finally:
        program.kill()
        sim.stop()
        notify.close()
        trusted.down()
        untrusted.down()


def linux_outage(args):
    """A service down for ten readings, then back: after its retry, every reading it missed
    arrives, oldest first, each with its logged time, at least the interval apart. Meanwhile
    the described upload went on as ever (its requests byte for byte), and a service that
    never answers delayed neither it nor the log."""
    work = fresh_folder(args.work)
    service = Service()
    service.log = os.path.join(work, "program", "Barovane.log")
    capture = CaptureServer()
    silent = socket.create_server(("127.0.0.1", 0))  # accepts, never answers
    silent_url = f"http://127.0.0.1:{silent.getsockname()[1]}/never"
    sim = Simulator(args.board_sim, work)
    prefs = preferences(sim.device, upload=1, server="127.0.0.1", server_port=capture.port)
    program = program_with(args, work, sim,
                           destination_toml("net", service.url(), interval=1)
                           + destination_toml("dead", silent_url), prefs=prefs)
    try:
        wait_until(lambda: service.count() >= 1, READINGS_TIMEOUT, "the first reading")
        service.down()
        down_at = program.log_lines()
        wait_until(lambda: program.log_lines() >= down_at + 10, READINGS_TIMEOUT * 4,
                   "ten readings during the outage")
        check(capture.count() >= program.log_lines() - 1,
              f"{capture.count()} uploads for {program.log_lines()} log lines")
        service.up()
        back_at = program.log_lines()

        wait_until(lambda: caught_up(match_log(service, program, checked=False), down_at, back_at),
                   RETRY_TIMEOUT, "the missed readings after the outage")
        wait_until(lambda: "net: sending" in program.stderr() or
                   "net: catching up" in program.stderr(), 20, "the recovery on stderr")
        program.stop()
        matched = match_log(service, program)
        # Those taken while the service was down went later, from the log, with their own time.
        missed = {m[0] for m in matched if m[1]}
        check(set(range(down_at, back_at)) <= missed, f"missed readings not resent: {matched}")
        arrivals = [m[2] for m in matched]
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        check(min(gaps) >= 0.95, f"requests closer than the 1 s interval: {gaps}")
        # The described upload, unchanged: one plain request per reading, byte for byte.
        pattern = (rf"GET http://127\.0\.0\.1:{capture.port}/WeatherUnderground\?ID=E2ESTATION"
                   r"&PASSWORD=&dateutc=\d{4}-\d\d-\d\d\+\d\d:\d\d:\d\d&tempf=-?\d+(\.\d+)?"
                   r"&baromin=\d+(\.\d+)?&humidity=\d+(\.\d+)? HTTP/1\.1\r\n"
                   rf"Host: 127\.0\.0\.1:{capture.port}\r\nUser-Agent: Barovane 1\.2\r\n\r\n")
        with capture.lock:
            uploads = list(capture.requests)
        check(len(uploads) == program.log_lines(),
              f"{len(uploads)} uploads for {program.log_lines()} log lines")
        for request in uploads:
            check(re.fullmatch(pattern, request), f"upload changed: {request!r}")
        dead = [line for line in program.stderr().splitlines() if line.startswith("barovane: dead")]
        check(len(dead) == 1 and "no reply" in dead[0], f"the dead service said {dead}")
    finally:
        program.kill()
        sim.stop()
        capture.close()
        silent.close()
        try:
            service.down()
        except OSError:
            pass


def linux_resend(args):
    """With resend-missed on, the upload too sends the readings it missed while its server was
    down, oldest first with their logged time; the place is kept as "(upload)"."""
    work = fresh_folder(args.work)
    server = Service()
    server.log = os.path.join(work, "program", "Barovane.log")
    sim = Simulator(args.board_sim, work)
    prefs = preferences(sim.device, upload=1, server="127.0.0.1", server_port=server.port)
    program = program_with(args, work, sim, "[upload]\nresend-missed = true\n", prefs=prefs)
    station = ("E2ESTATION", "")
    try:
        wait_until(lambda: server.count() >= 1, READINGS_TIMEOUT, "the first upload")
        server.down()
        down_at = program.log_lines()
        wait_until(lambda: program.log_lines() >= down_at + 3, READINGS_TIMEOUT,
                   "three readings during the outage")
        server.up()
        back_at = program.log_lines()
        wait_until(lambda: caught_up(match_log(server, program, checked=False,
                                               credentials=station), down_at, back_at),
                   RETRY_TIMEOUT, "the missed uploads after the outage")
        program.stop()
        match_log(server, program, credentials=station)
        check(all(r[1] == "/WeatherUnderground" for r in server.received()),
              f"paths {[r[1] for r in server.received()]}")
        check("(upload)\t" in read_text(os.path.join(work, "program", "Barovane.places")),
              "no place of the upload")
    finally:
        program.kill()
        sim.stop()
        try:
            server.down()
        except OSError:
            pass


def prefilled(work, count, name):
    """A log of count readings a minute apart, ending now, and a place at its start."""
    folder = os.path.join(work, "program")
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) + TEST_ZONE_OFFSET
    with open(os.path.join(folder, "Barovane.log"), "wb") as f:
        for i in range(count):
            t = now - datetime.timedelta(minutes=count - i)
            f.write(f"{t.day}/{t.month}/{t.year}:{t.hour}/{t.minute}:{10 + i * 0.5:.1f}:"
                    f"{1000 + i:.1f}:{40 + i:.1f}\r\n".encode())
    with open(os.path.join(folder, "Barovane.places"), "w") as f:
        f.write(f"barovane-places 1\n{name}\t0\t\t\n")


def linux_killed(args):
    """Killed in the middle of a catch-up and started again: nothing lost, at most the reading in
    flight sent twice."""
    work = fresh_folder(args.work)
    prefilled(work, 20, "net")
    slow = Service(answers=lambda number: (time.sleep(0.3), (200, {}, "success"))[1])
    slow.log = os.path.join(work, "program", "Barovane.log")
    sim = Simulator(args.board_sim, work)
    toml_text = destination_toml("net", slow.url(), interval=1)
    program = program_with(args, work, sim, toml_text)
    try:
        wait_until(lambda: slow.count() >= 6, 30, "the catch-up to begin")
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        program = program_with(args, work, sim, toml_text)
        wait_until(lambda: slow.count() >= 23, RETRY_TIMEOUT, "the logged readings to arrive")
        program.stop()
        matched = match_log(slow, program)
        indexes = [m[0] for m in matched]
        check(set(range(20)) <= {m[0] for m in matched if m[1]},
              f"the logged readings not all sent from the log: {matched}")
        check(len(indexes) - len(set(indexes)) <= 1, f"more than one reading sent twice: {indexes}")
    finally:
        program.kill()
        sim.stop()
        slow.down()


def linux_refused(args):
    """HTTP 429 with Retry-After: the next request waits as long; a refused login (HTTP 401)
    pauses the destination for an hour, said once on stderr and in the status line, with no
    request at each reading."""
    work = fresh_folder(args.work)
    throttled = Service(answers=lambda n: (429, {"Retry-After": "6"}, "slow down") if n == 2
                        else (200, {}, "success"))
    refusing = Service(answers=lambda n: (401, {}, "bad key"))
    notify = NotifyListener()
    sim = Simulator(args.board_sim, work)
    program = program_with(args, work, sim,
                           destination_toml("busy", throttled.url())
                           + destination_toml("locked", refusing.url()),
                           env={"NOTIFY_SOCKET": notify.address})
    try:
        wait_until(lambda: throttled.count() >= 3, READINGS_TIMEOUT * 2, "three requests")
        arrivals = [r[0] for r in throttled.received()]
        check(arrivals[2] - arrivals[1] >= 5.9, f"Retry-After not honoured: {arrivals}")
        after = program.log_lines()
        wait_until(lambda: program.log_lines() >= after + 3, READINGS_TIMEOUT, "three readings more")
        check(refusing.count() == 1, f"{refusing.count()} requests to a refused login")
        paused = [line for line in program.stderr().splitlines() if "locked:" in line]
        check(len(paused) == 1 and re.search(r"locked: paused until \d\d:\d\d: login refused "
                                             r"\(HTTP 401\)", paused[0]), f"stderr {paused}")
        busy = [line for line in program.stderr().splitlines() if "busy:" in line]
        check(len(busy) == 2 and "paused until" in busy[0] and "HTTP 429" in busy[0]
              and re.search("busy: (sending|catching up)", busy[1]), f"stderr {busy}")
        check(any("locked: paused until" in s for s in notify.statuses()),
              f"status line {notify.statuses()[-3:]}")
        program.stop()
    finally:
        program.kill()
        sim.stop()
        notify.close()
        throttled.down()
        refusing.down()


def run(words, stdin_text=None):
    return run_command(words, stdin_text, env=dict(os.environ, XDG_CONFIG_HOME="/nonexistent"))


# Refused with exit code 2, nothing saved: (arguments, standard input, what stderr says).
REFUSED = [
    (["--set-destination", "a b", "preset=wow"], None, "invalid destination name 'a b'"),
    (["--set-destination"], None, "'--set-destination' needs a destination name"),
    (["--set-destination", "pws", "staton-id=x"], None, "unknown destination key 'staton-id'"),
    (["--set-destination", "pws", "preset=wu"], None, "invalid value 'wu' for 'preset'"),
    (["--set-destination", "pws", "interval-seconds=0"], None,
     "invalid value '0' for 'interval-seconds'"),
    (["--set-destination", "pws", "url=ftp://x/"], None, "invalid value 'ftp://x/' for 'url'"),
    (["--set-destination", "home", "allow-http=0"], None, "the password would go unencrypted"),
    (["--set-destination", "new", "url=http://127.0.0.1/u", "--destination-password-stdin",
      "new"], "pw\n", "the password would go unencrypted"),
    (["--remove-destination", "nope"], None, "there is no destination named 'nope'"),
    (["--destination-password-stdin", "nope"], "pw\n", "there is no destination named 'nope'"),
    (["--set", "resend-missed=2"], None, "invalid value '2' for 'resend-missed'"),
    (["--show", "--remove-destination", "pws"], None, "cannot be combined"),
]


def cli_destinations(args):
    """--set-destination, --destination-password-stdin, --remove-destination and
    --set resend-missed save Barovane.toml (the password protected) and only it; refused values
    change nothing; --show lists each destination and its state from Barovane.places;
    --configure adds one."""
    work = fresh_folder(args.work)
    with open(os.path.join(work, "Barovane.prefs"), "wb") as f:
        f.write(preferences("/dev/null"))
    program = [args.program, "--folder", work]
    for words, stdin_text in (
            (["--set-destination", "pws", "preset=pwsweather", "station-id=K1",
              "--set-destination", "home", "url=http://127.0.0.1:9/u", "allow-http=1",
              "max-age-days=0"], None),
            (["--destination-password-stdin", "home"], "secret key\n"),
            (["--set", "resend-missed=1"], None)):
        result = run(program + words, stdin_text)
        check(result.returncode == 0, f"{words}: {result}")
    before = folder_state(work)
    check(set(before) == {"Barovane.prefs", "Barovane.toml", "Barovane.key"},
          f"files {sorted(before)}")
    saved = before["Barovane.toml"].decode()
    for line in ('name = "pws"', 'preset = "pwsweather"', 'url = "http://127.0.0.1:9/u"',
                 "allow-http = true", "max-age-days = 0", 'password = "{BVP1}',
                 "resend-missed = true"):
        check(line in saved, f"{line!r} not in {saved!r}")
    check("secret key" not in saved, "the password in the clear")
    for words, stdin_text, said in REFUSED:
        result = run(program + words, stdin_text)
        check(result.returncode == 2 and said in result.stderr,
              f"{words}: {result.returncode} {result.stderr!r}")
        check(folder_state(work) == before, f"{words} changed the folder")

    # A log it has a place in: --show says how far it is.
    with open(os.path.join(work, "Barovane.log"), "wb") as f:
        f.write(b"1/12/2026:10/0:20.0:1013.0:50.0\r\n1/12/2026:10/5:20.1:1013.0:50.0\r\n"
                b"1/12/2026:10/10:20.2:1013.0:50.0\r\n")
    with open(os.path.join(work, "Barovane.places"), "w") as f:
        f.write("barovane-places 1\npws\t33\t1/12/2026:10/0:20.0:1013.0:50.0\t\n")
    shown = run(program + ["--show"]).stdout
    for text in ("destination         pws\n  preset            pwsweather\n",
                 "  password          set\n",
                 "  state             2 readings of the log not sent yet (last sent: the reading "
                 "of 1/12/2026 10:00)", "resend-missed       1\n",
                 "  state             nothing sent yet (it starts at the log's end)"):
        check(text in shown, f"{text!r} not in --show: {shown}")

    result = run(program + ["--remove-destination", "pws"])
    check(result.returncode == 0 and 'name = "pws"' not in read_text(
        os.path.join(work, "Barovane.toml")), f"--remove-destination: {result}")
    check("pws" not in read_text(os.path.join(work, "Barovane.places")),
          "the place of a removed destination stayed")

    # --configure: the described questions and MQTT left as they are, then one destination added.
    answers = [""] * 8 + ["y", "n", "", "y", "wow1", "wow", "", "SITE9", "site key", "30", "",
                             "", "n"]
    result = run(program + ["--configure"], "\n".join(answers) + "\n")
    check(result.returncode == 0, f"--configure: {result}")
    saved = read_text(os.path.join(work, "Barovane.toml"))
    for line in ('name = "wow1"', 'preset = "wow"', 'station-id = "SITE9"', "interval-seconds = 30",
                 "resend-missed = false", 'name = "home"'):
        check(line in saved, f"{line!r} not in {saved!r}")
    check("site key" not in saved, "the key in the clear")


# ---- the Windows program ----

def windows_outage(args):
    """Barovane.exe under Wine sends each reading to a destination over HTTP (WinHTTP) and, after
    an outage of a few readings, the ones it missed, oldest first, with their logged time."""
    work = fresh_folder(args.work)
    service = Service()
    service.log = os.path.join(work, "program", "Barovane.log")
    sim = Simulator(args.board_sim, work, link=args.com1_link)
    folder = os.path.join(work, "program")
    exe = program_folder(folder, args.program, preferences("COM1"))
    with open(os.path.join(folder, "Barovane.toml"), "w") as f:
        f.write(destination_toml("net", service.url(), interval=1))
    log = os.path.join(folder, "Barovane.log")
    wine = WineSession(args.wine_prefix)
    try:
        wine.start(exe, folder, "/NOGUI")
        wait_until(lambda: service.count() >= 2, 90, "two readings at the destination")
        service.down()
        down_at = read_text(log).count("\r\n")
        wait_until(lambda: read_text(log).count("\r\n") >= down_at + 3, READINGS_TIMEOUT,
                   "three readings during the outage")
        service.up()
        back_at = read_text(log).count("\r\n")
        wait_until(lambda: caught_up(match_log(service, log, zone_offset=zone(), checked=False),
                                     down_at, back_at),
                   RETRY_TIMEOUT, "the missed readings after the outage")
        wine.end()
        matched = match_log(service, log, zone_offset=zone())
        missed = {m[0] for m in matched if m[1]}
        check(set(range(down_at, back_at)) <= missed, f"missed readings not resent: {matched}")
    finally:
        wine.end()
        sim.stop()
        try:
            service.down()
        except OSError:
            pass


def windows_https(args):
    """Barovane.exe under Wine sends over HTTPS (WinHTTP, the system's store, which holds the
    test authority in this case's copy of the prefix) with each reading's fields and time, and
    never sends to a server whose certificate comes from another authority."""
    work = fresh_folder(args.work)
    authority, good, stranger = test_authority(work)
    trusted, untrusted = Service(tls=good), Service(tls=stranger)
    folder = os.path.join(work, "program")
    trusted.log = os.path.join(folder, "Barovane.log")
    # The prefix's copy (no wineserver runs on it while the e2e lock is held): the authority
    # must not stay trusted in the prefix the other tests share.
    prefix = os.path.join(work, "wineprefix")
    shutil.copytree(args.wine_prefix, prefix, symlinks=True)
    wine = WineSession(prefix)
    said = subprocess.run(["wine", args.trust_authority, "Z:" + authority.replace("/", "\\")],
                          capture_output=True, text=True, env=wine.env, timeout=180)
    check(said.stdout.strip() == "trusted", f"the test authority not trusted: {said.stdout!r}")
    sim = Simulator(args.board_sim, work, link=args.com1_link)
    exe = program_folder(folder, args.program, preferences("COM1"))
    # By name: the certificates name localhost as well as the address.
    with open(os.path.join(folder, "Barovane.toml"), "w") as f:
        f.write(destination_toml("secure", trusted.url().replace("127.0.0.1", "localhost"),
                                 allow_http=False)
                + destination_toml("forged", untrusted.url().replace("127.0.0.1", "localhost"),
                                   allow_http=False))
    try:
        wine.start(exe, folder, "/NOGUI")
        wait_until(lambda: trusted.count() >= 3, READINGS_TIMEOUT, "three readings over HTTPS")
        wine.end()
        check(untrusted.count() == 0, "the server of another authority got a request")
        for _, path, _, _ in trusted.received():
            check(path == "/upload", f"path {path}")
        match_log(trusted, trusted.log, zone_offset=zone())
    finally:
        wine.end()
        sim.stop()
        trusted.down()
        untrusted.down()
        shutil.rmtree(prefix, ignore_errors=True)


def zone():
    """Wine keeps the machine's own zone: its offset, to the minute."""
    offset = datetime.datetime.now() - datetime.datetime.utcnow()
    return datetime.timedelta(minutes=round(offset.total_seconds() / 60))


CASES = {
    "linux-https": linux_https,
    "linux-outage": linux_outage,
    "linux-killed": linux_killed,
    "linux-refused": linux_refused,
    "linux-resend": linux_resend,
    "destinations-cli": cli_destinations,
    "windows-outage": windows_outage,
    "windows-https": windows_https,
}

if __name__ == "__main__":
    sys.exit(run_case(CASES, ["program", "board_sim", "work", "wine_prefix", "com1_link",
                                  "trust_authority"]))
