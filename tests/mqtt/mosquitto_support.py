"""A real MQTT broker for tests: Debian's mosquitto on 127.0.0.1, and mosquitto_sub to watch it.

API (for any test that needs a broker):

    from mosquitto_support import Broker, Subscriber, free_port, wait_for

    with Broker(work_dir) as broker:             # started on a free port, stopped on leaving
        broker.port                              # the port; it stays the same across restarts
        sub = broker.subscribe("barovane/#")     # a mosquitto_sub, lines of "RETAIN QOS TOPIC PAYLOAD"
        sub.wait_for_message("barovane/x/status", "online", timeout=30)  # -> (retain, qos, payload)
        sub.messages()                           # [(retain, qos, topic, payload), ...] so far
        broker.stop(); broker.start()            # a restart on the same port (or broker.restart())
        broker.publish("homeassistant/status", "online", retain=False)
        broker.log()                             # mosquitto's own log, for failure messages
    Broker(work_dir, users={"name": "password"}) # demands a user name and password (no anonymous)

    wait_for(predicate, timeout, what)           # polls predicate until true; raises AssertionError
                                                 # naming what after timeout seconds

Every wait has a generous limit and ends as soon as its state is there. mosquitto runs in the
foreground as a child of the test, with its log in work_dir/mosquitto.log.
"""

import os
import socket
import subprocess
import threading
import time

MOSQUITTO = "/usr/sbin/mosquitto"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(0.05)


def wait_for_quietly(predicate, timeout):
    try:
        return wait_for(predicate, timeout, "")
    except AssertionError:
        return False


def port_accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Broker:
    def __init__(self, work_dir, users=None, port=None):
        self.work_dir = os.path.abspath(work_dir)
        os.makedirs(self.work_dir, exist_ok=True)
        self.port = port or free_port()
        self.users = users or {}
        self.process = None
        self.subscribers = []
        self._write_config()

    def _write_config(self):
        lines = [f"listener {self.port} 127.0.0.1", "persistence false",
                 f"log_dest file {self.work_dir}/mosquitto.log", "log_type all",
                 "connection_messages true"]
        if os.geteuid() == 0:
            lines.append("user root")  # else it drops to "mosquitto", who cannot read work_dir
        if self.users:
            password_file = os.path.join(self.work_dir, "passwords")
            open(password_file, "w").close()
            for name, password in self.users.items():
                subprocess.run(["mosquitto_passwd", "-b", password_file, name, password], check=True)
            lines += ["allow_anonymous false", f"password_file {password_file}"]
        else:
            lines.append("allow_anonymous true")
        self.config = os.path.join(self.work_dir, "mosquitto.conf")
        with open(self.config, "w") as out:
            out.write("\n".join(lines) + "\n")

    def start(self):
        assert self.process is None, "broker already running"
        self.process = subprocess.Popen([MOSQUITTO, "-c", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The port stays the same, so the previous broker's socket may linger a moment.
        wait_for(lambda: self.process.poll() is not None or port_accepts(self.port), 30,
                 f"mosquitto listening on port {self.port}")
        if self.process.poll() is not None:
            raise AssertionError(f"mosquitto ended at start:\n{self.log()}")
        return self

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def restart(self):
        self.stop()
        return self.start()

    def subscribe(self, topic, user=None, password=None):
        """A mosquitto_sub on topic, returned once its subscription is in place."""
        sub = Subscriber(self.port, topic, user, password)
        self.subscribers.append(sub)

        def marker_seen():
            self.publish(sub.ready_topic, "ready", user=user, password=password)
            return wait_for_quietly(lambda: sub.ready, 0.5)

        wait_for(marker_seen, 30, f"mosquitto_sub on {topic} subscribed")
        return sub

    def publish(self, topic, payload, retain=False, user=None, password=None):
        command = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-t", topic,
                   "-m", payload, "-q", "1"]
        if retain:
            command.append("-r")
        if user:
            command += ["-u", user, "-P", password]
        subprocess.run(command, check=True, timeout=30)

    def log(self):
        try:
            with open(os.path.join(self.work_dir, "mosquitto.log"), errors="replace") as log:
                return log.read()
        except OSError:
            return "(no log)"

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        for sub in self.subscribers:
            sub.close()
        self.stop()


class Subscriber:
    """mosquitto_sub on one topic filter; it reconnects by itself after a broker restart."""

    def __init__(self, port, topic, user=None, password=None):
        name = f"test-sub-{os.getpid()}-{time.monotonic_ns()}"
        # A second topic of its own, on which Broker.subscribe sends a marker: seeing it means the
        # subscription is in place.
        self.ready_topic = f"test-ready/{name}"
        self.ready = False
        command = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", topic,
                   "-t", self.ready_topic, "-q", "1", "-F", "%r %q %t %p", "-i", name]
        if user:
            command += ["-u", user, "-P", password]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                if f" {self.ready_topic} " in line:
                    self.ready = True
                else:
                    self.lines.append(line.rstrip("\n"))

    def messages(self):
        with self.lock:
            parsed = []
            for line in self.lines:
                retain, qos, topic, payload = (line.split(" ", 3) + [""])[:4]
                parsed.append((retain == "1", int(qos), topic, payload))
            return parsed

    def wait_for_message(self, topic, payload=None, timeout=30):
        def found():
            for retain, qos, got_topic, got_payload in self.messages():
                if got_topic == topic and (payload is None or got_payload == payload):
                    return (retain, qos, got_payload)
            return None

        return wait_for(found, timeout, f"message {payload!r} on {topic}")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
