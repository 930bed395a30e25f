"""The MQTT client against a real broker (mosquitto) and against small fake brokers that misbehave
on purpose, through tests/mqtt/mqtt_probe.cpp.

    mqtt_client_test.py CASE --probe PATH --work FOLDER [--wine-run scripts/wine-run]
"""

import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mosquitto_support import Broker, free_port, wait_for  # noqa: E402

WAIT = 60  # seconds: generous, the machine is shared with builds


class Probe:
    """One mqtt_probe process: commands in, lines out."""

    def __init__(self, args, port, *options):
        command = [args.probe, "--port", str(port), *options]
        env = None
        self.windows = bool(args.wine_run)
        if self.windows:
            # Straight under wine, not through scripts/wine-run: that one runs a program without
            # standard input and hands its output over only at the end.
            command.insert(0, "wine")
            env = dict(os.environ, WINEPREFIX=args.wine_prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1, env=env)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\r\n"))

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def output(self):
        with self.lock:
            return list(self.lines)

    def count(self, line):
        return self.output().count(line)

    def wait_line(self, predicate, what, timeout=WAIT, after=0):
        """The first line from index after on that satisfies predicate; its index and text."""
        def found():
            for index, line in enumerate(self.output()[after:], after):
                if predicate(line):
                    return (index, line)
            return None
        try:
            return wait_for(found, timeout, what)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the probe said:\n" + "\n".join(self.output()))

    def wait_exact(self, line, timeout=WAIT, after=0):
        return self.wait_line(lambda text: text == line, repr(line), timeout, after)

    def crash(self):
        """Ends the client without DISCONNECT: killed on Linux; under Wine it ends itself."""
        if self.windows:
            self.send("exit")
        else:
            self.process.kill()
        self.process.wait(timeout=WAIT)

    def stop(self, ms):
        self.send(f"stop {ms}")
        _, line = self.wait_line(lambda text: text.startswith("stopped in "), "the stop")
        # Non-zero also when a sanitizer found a fault or a leak at the end.
        check(self.process.wait(timeout=WAIT) == 0, "the probe failed at its end")
        return int(line.split()[2])

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def publish_will_and_stop(args):
    """QoS 0 and 1, retained and not, reach a subscriber; the will is sent when the client
    crashes and not after Stop."""
    with Broker(os.path.join(args.work, "broker")) as broker:
        sub = broker.subscribe("b/#")
        probe = Probe(args, broker.port, "--client-id", "pub-1", "--will-topic", "b/status",
                      "--will-payload", "offline", "--keepalive", "5")
        try:
            probe.wait_exact("connected")
            probe.wait_exact(f"state: connected to 127.0.0.1:{broker.port}")
            probe.send("publish 0 1 b/q0 retained at QoS 0")
            probe.send("publish 1 1 b/q1 retained at QoS 1")
            probe.send("publish 1 0 b/live not retained")
            for topic, payload, qos in [("b/q0", "retained at QoS 0", 0),
                                        ("b/q1", "retained at QoS 1", 1),
                                        ("b/live", "not retained", 1)]:
                _, got_qos, _ = sub.wait_for_message(topic, payload)
                check(got_qos == qos, f"{topic} came with QoS {got_qos}")
            check(probe.stop(5000) < 5000, "Stop waited for its limit on a live broker")
            probe.wait_exact(f"state: disconnected from 127.0.0.1:{broker.port}")
        finally:
            probe.close()
        # Retained means a newcomer sees them.
        late = broker.subscribe("b/+")
        for topic in ("b/q0", "b/q1"):
            retain, _, _ = late.wait_for_message(topic)
            check(retain, f"{topic} was not retained")
        # No will after Stop: a marker published afterwards arrives with no "offline" before it.
        broker.publish("b/status", "marker")
        sub.wait_for_message("b/status", "marker")
        check(("b/status", "offline") not in [(m[2], m[3]) for m in sub.messages()],
              "the will was sent after a clean Stop")

        probe = Probe(args, broker.port, "--client-id", "pub-2", "--will-topic", "b/status",
                      "--will-payload", "offline", "--keepalive", "5")
        try:
            probe.wait_exact("connected")
            probe.crash()
            sub.wait_for_message("b/status", "offline")
        finally:
            probe.close()
        late = broker.subscribe("b/status")
        retain, _, _ = late.wait_for_message("b/status", "offline")
        check(retain, "the will was not retained")


def broker_restart(args):
    """The broker goes away and comes back on the same port: the client reconnects by itself
    within its back-off, calls OnConnected again, and delivers what was published meanwhile."""
    broker = Broker(os.path.join(args.work, "broker")).start()
    probe = Probe(args, broker.port, "--client-id", "restart", "--keepalive", "5",
                  "--subscribe", "homeassistant/status")
    try:
        first, _ = probe.wait_exact("connected")
        broker.stop()
        probe.wait_line(lambda line: line.startswith(
            f"state: lost the connection to 127.0.0.1:{broker.port}"), "the loss", after=first)
        # More retained topics than the queue holds: the oldest go.
        probe.send("flood 300 b/many 300")
        probe.send("publish 1 1 b/while-down published while the broker was away")
        probe.send("publish 0 0 b/dropped not retained, QoS 0: of no use later")
        # The broker stays away for at least one failed attempt.
        probe.wait_line(lambda line: line.startswith(
            f"state: cannot reach 127.0.0.1:{broker.port}: "), "a failed attempt", after=first)
        started = time.monotonic()
        broker.start()
        second, _ = probe.wait_exact("connected", after=first + 1)
        took = time.monotonic() - started
        print(f"reconnected {took:.1f} s after the broker came back")
        sub = broker.subscribe("b/#")
        sub.wait_for_message("b/while-down", "published while the broker was away")
        # The subscription is renewed: a message to it reaches OnMessage.
        broker.publish("homeassistant/status", "online")
        probe.wait_exact("message: homeassistant/status online", after=second)
        check(not any(m[2] == "b/dropped" for m in sub.messages()), "a stale QoS 0 message came")
        sub.wait_for_message("b/many/299")
        many = {m[2] for m in sub.messages() if m[2].startswith("b/many/")}
        # 256 queued: the newest 255 of the flood, and the message published after it.
        check(many == {f"b/many/{n}" for n in range(45, 300)},
              f"{len(many)} of the flood kept, from {min(many, key=lambda t: int(t[7:]))}")
        probe.stop(5000)
    finally:
        probe.close()
        broker.stop()


def refused_login(args):
    """A broker that demands a user name and password: a wrong one gives one clear state line
    and the client keeps trying; the right one connects."""
    with Broker(os.path.join(args.work, "broker"), users={"station": "right"}) as broker:
        probe = Probe(args, broker.port, "--client-id", "auth-bad", "--user", "station",
                      "--password", "wrong")
        try:
            _, line = probe.wait_line(lambda text: text.startswith("state: refused by "),
                                      "the refusal")
            check(line in (f"state: refused by 127.0.0.1:{broker.port}: not authorised",
                           f"state: refused by 127.0.0.1:{broker.port}: bad user name or password"),
                  f"refusal text: {line}")
            # It tries again (each attempt shows in the broker's log), and says so only once.
            wait_for(lambda: broker.log().count("Sending CONNACK") >= 2, WAIT, "a second attempt")
            check(probe.count(line) == 1, "the refusal was reported more than once")
            check("connected" not in probe.output(), "connected with a wrong password")
            probe.stop(1000)
        finally:
            probe.close()
        sub = broker.subscribe("b/#", user="station", password="right")
        probe = Probe(args, broker.port, "--client-id", "auth-good", "--user", "station",
                      "--password", "right")
        try:
            probe.wait_exact("connected")
            probe.send("publish 1 0 b/auth let in")
            sub.wait_for_message("b/auth", "let in")
            probe.stop(5000)
        finally:
            probe.close()


def read_packet(connection):
    """One MQTT packet from a socket: (header byte, body), or None at the end."""
    def read(count):
        data = b""
        while len(data) < count:
            more = connection.recv(count - len(data))
            if not more:
                return None
            data += more
        return data
    header = read(1)
    if header is None:
        return None
    length, shift = 0, 0
    while True:
        digit = read(1)[0]
        length |= (digit & 0x7F) << shift
        shift += 7
        if not digit & 0x80:
            break
    return header[0], read(length) if length else b""


class FakeBroker:
    """A listener on a free port whose behaviour the test scripts connection by connection."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(WAIT)
        self.port = self.listener.getsockname()[1]

    def accept(self):
        connection, _ = self.listener.accept()
        connection.settimeout(WAIT)
        return connection

    def close(self):
        self.listener.close()


def resend_with_dup(args):
    """A QoS 1 message left unacknowledged when the connection dropped is sent again, marked DUP,
    after the reconnect; a silent broker is given up after 1.5 keep-alive intervals, and the
    back-off doubles between failed attempts."""
    fake = FakeBroker()
    probe = Probe(args, fake.port, "--client-id", "dup", "--keepalive", "1")
    try:
        first = fake.accept()
        header, _ = read_packet(first)
        check(header == 0x10, f"first packet {header:#x}, not CONNECT")
        first.sendall(bytes([0x20, 2, 0, 0]))
        probe.wait_exact("connected")
        probe.send("publish 1 1 b/dup a QoS 1 reading")
        # Unanswered, and silent otherwise: the client pings after one keep-alive interval and
        # gives up after one and a half.
        packets = dict(iter(lambda: read_packet(first), None))
        check(0x33 in packets and 0xC0 in packets, f"packets {list(packets)}, not PUBLISH, PINGREQ")
        body = packets[0x33]
        probe.wait_exact(f"state: lost the connection to 127.0.0.1:{fake.port}: "
                         "no answer within 1.5 s")
        first.close()

        second = fake.accept()
        read_packet(second)
        second.sendall(bytes([0x20, 2, 0, 0]))
        header, again = read_packet(second)
        check(header == 0x3B, f"resent PUBLISH header {header:#x}, not QoS 1 retained with DUP")
        check(again[again.index(b"a QoS") :] == body[body.index(b"a QoS") :], "payload changed")
        second.sendall(bytes([0x40, 2]) + again[2 + 5 : 2 + 5 + 2])  # PUBACK of its identifier
        probe.send("stop 5000")
        headers = [packet[0] for packet in iter(lambda: read_packet(second), None)]
        check(headers and headers[-1] == 0xE0, f"{headers} do not end in DISCONNECT")
        second.close()
        probe.wait_line(lambda line: line.startswith("stopped in"), "the stop")
        check(probe.process.wait(timeout=WAIT) == 0, "the probe failed at its end")
    finally:
        probe.close()

    # Back-off: a broker that hangs up at once is tried after 1, 2 and 4 s.
    probe = Probe(args, fake.port, "--client-id", "backoff")
    try:
        times = []
        for _ in range(4):
            fake.accept().close()
            times.append(time.monotonic())
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        print("gaps between attempts: " + ", ".join(f"{gap:.2f} s" for gap in gaps))
        for gap, least in zip(gaps, (1, 2, 4)):
            check(gap >= least * 0.9, f"an attempt after {gap:.2f} s, before its {least} s")
        check(gaps[2] > gaps[0] * 2.5, "the back-off does not double")
    finally:
        probe.close()
        fake.close()


def black_hole(args):
    """A broker that takes the connection and never answers, and a port where nobody listens:
    Publish returns at once and Stop within its limit."""
    fake = FakeBroker()
    probe = Probe(args, fake.port, "--client-id", "hole")
    try:
        connection = fake.accept()  # and never a CONNACK
        read_packet(connection)
        probe.send("flood 2000 b/hole")
        _, line = probe.wait_line(lambda text: text.startswith("published 2000 in "), "the flood")
        longest = int(line.split("longest call ")[1].split()[0])
        print(line)
        check(longest < 1_000_000, "one Publish took a second or more")
        took = probe.stop(1000)
        print(f"Stop(1000) took {took} ms")
        check(took < 3000, f"Stop(1000) took {took} ms")
        connection.close()
    finally:
        probe.close()
        fake.close()

    nobody = free_port()
    probe = Probe(args, nobody, "--client-id", "nobody")
    try:
        _, line = probe.wait_line(lambda text: text.startswith("state: cannot reach "), "refusal")
        check(line.startswith(f"state: cannot reach 127.0.0.1:{nobody}: ") and
              len(line) > len(f"state: cannot reach 127.0.0.1:{nobody}: "), line)
        print(line)
        probe.send("publish 1 1 b/x waits for a broker")
        took = probe.stop(500)
        check(took < 2500, f"Stop(500) took {took} ms")
    finally:
        probe.close()

    # Settings no broker could take: said once, and nothing is tried.
    probe = Probe(args, nobody, "--client-id", "bad-will", "--will-topic", "b/#")
    try:
        probe.wait_exact(f"state: cannot connect to 127.0.0.1:{nobody}: the will's topic: "
                         "the topic contains a wildcard (+ or #)")
        check(probe.stop(500) < 2500, "Stop took long")
    finally:
        probe.close()


CASES = {"publish": publish_will_and_stop, "restart": broker_restart, "auth": refused_login,
         "dup": resend_with_dup, "blackhole": black_hole}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.wine_run:
        # A prefix of this test's own (a copy of the build's prepared one): its wineserver can be
        # ended at the end without touching anyone else's.
        args.wine_prefix = os.path.join(args.work, "prefix")
        subprocess.run([args.wine_run, "--copy-prefix", args.wine_prefix], check=True)
    try:
        CASES[args.case](args)
    except AssertionError as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        if args.wine_run:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=args.wine_prefix))
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
