#!/usr/bin/env python3
"""Publishing to Home Assistant through a real broker: Debian's mosquitto on a free port of
127.0.0.1, watched with mosquitto_sub, the programs against the board simulator. Also the Linux
program's settings commands for Barovane.toml. Usage: mqtt_test.py CASE [options]."""

import datetime
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

from e2e_support import (Simulator, check, folder_state, fresh_folder, free_port, preferences,
                         program_folder, read_text, run_case, run_command, wait_until)
from programs_test import (READINGS_TIMEOUT, TEST_ZONE_OFFSET, LinuxProgram, WineSession,
                           wine_prefix)

NODE = "e2e"
STATE = f"barovane/{NODE}/state"
STATUS = f"barovane/{NODE}/status"
LOGGED = ("temperature", "pressure", "humidity")
OBJECTS = LOGGED + ("dew_point",)
CONFIGS = [f"homeassistant/sensor/{NODE}/{o}/config" for o in OBJECTS]
DEVICE_CLASSES = {"temperature": ("temperature", "\u00b0C"),
                  "pressure": ("atmospheric_pressure", "hPa"),
                  "humidity": ("humidity", "%"),
                  "dew_point": ("temperature", "\u00b0C")}
# The client's back-off tops out at 60 s: back within 70 s.
RECONNECT_TIMEOUT = 70
# Debian puts the broker in /usr/sbin, which a user's PATH may leave out.
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"


class Broker:
    """mosquitto on a port of its own; with users, it demands a user name and password."""

    def __init__(self, folder, users=None, port=None):
        self.folder = folder
        self.port = port or free_port()
        self.config = os.path.join(folder, "mosquitto.conf")
        lines = [f"listener {self.port} 127.0.0.1", "persistence false", "user root"]
        if users:
            passwords = os.path.join(folder, "passwords")
            open(passwords, "w").close()
            for user, password in users.items():
                subprocess.run(["mosquitto_passwd", "-b", passwords, user, password], check=True)
            lines += ["allow_anonymous false", f"password_file {passwords}"]
        else:
            lines.append("allow_anonymous true")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.process = None
        self.start()

    def start(self):
        with open(os.path.join(self.folder, "mosquitto.log"), "ab") as log:
            self.process = subprocess.Popen([MOSQUITTO, "-c", self.config], stdout=log,
                                            stderr=log)
        wait_until(self._accepts, 20, f"mosquitto to listen on port {self.port}")

    def _accepts(self):
        check(self.process.poll() is None,
              f"mosquitto ended: {read_text(os.path.join(self.folder, 'mosquitto.log'))[-400:]}")
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
            return True
        except OSError:
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


class Subscriber:
    """mosquitto_sub on every topic; each message as (retained, topic, payload)."""

    count = 0

    def __init__(self, broker, *credentials):
        Subscriber.count += 1
        self.path = os.path.join(broker.folder, f"sub-{Subscriber.count}.txt")
        words = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", "#",
                 "-F", "%r %t %p", "-q", "1"]
        if credentials:
            words += ["-u", credentials[0], "-P", credentials[1]]
        with open(self.path, "wb") as out:
            self.process = subprocess.Popen(words, stdout=out, stderr=subprocess.STDOUT)

    def messages(self):
        found = []
        for line in read_text(self.path).encode("latin-1").decode("utf-8").splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[0] in ("0", "1"):
                found.append((parts[0] == "1", parts[1], parts[2]))
        return found

    def on(self, topic):
        return [m for m in self.messages() if m[1] == topic]

    def wait_for(self, topic, payload=None, count=1, timeout=READINGS_TIMEOUT):
        def seen():
            return len([m for m in self.on(topic) if payload is None or m[2] == payload]) >= count
        wait_until(seen, timeout, f"{count} message(s) {payload or ''} on {topic}: "
                                  f"{self.messages()[-8:]}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def settings_file(host, port, node=NODE, enabled=True, user="", password=""):
    return (f"[mqtt]\nenabled = {'true' if enabled else 'false'}\nhost = \"{host}\"\n"
            f"port = {port}\nuser = \"{user}\"\npassword = \"{password}\"\nnode = \"{node}\"\n")


def linux_program(args, work, sim, toml_text, *switches):
    folder = os.path.join(work, "program")
    os.makedirs(folder, exist_ok=True)
    if toml_text is not None:
        with open(os.path.join(folder, "Barovane.toml"), "w") as f:
            f.write(toml_text)
    return LinuxProgram(args.program, folder, preferences(sim.device), *switches)


LOG_FIELDS = re.compile(r"^(\d+)/(\d+)/(\d+):(\d+)/(\d+):([^:]+):([^:]+):([^:]+)$")


def log_entries(path):
    """(local time, [temperature, pressure, humidity] as written) of each log line."""
    found = []
    for line in read_text(path).split("\r\n")[:-1]:
        m = LOG_FIELDS.match(line)
        check(m, f"malformed log line {line!r}")
        d, mo, y, h, mi = (int(g) for g in m.groups()[:5])
        found.append((datetime.datetime(y, mo, d, h, mi), list(m.groups()[5:])))
    return found


def state_entry(payload):
    """(UTC time, [the three logged numbers as written]) of a state message, its form checked:
    the dew point is the Magnus formula's (as the history page has it) of the written values."""
    parsed = json.loads(payload)
    check(set(parsed) == {"time", *OBJECTS}, f"state fields {sorted(parsed)}")
    check(all(isinstance(parsed[o], (int, float)) for o in OBJECTS), f"not numbers: {payload}")
    written = [re.search(rf'"{o}":([^,}}]+)', payload).group(1) for o in LOGGED]
    t, h = float(written[0]), float(written[2])
    gamma = math.log(h / 100) + 17.62 * t / (243.12 + t)
    check(abs(parsed["dew_point"] - 243.12 * gamma / (17.62 - gamma)) <= 0.051,
          f"dew point {parsed['dew_point']} for {t} and {h}")
    stamp = datetime.datetime.strptime(parsed["time"], "%Y-%m-%dT%H:%M:%SZ")
    return stamp, written


def check_discovery(configs):
    """The three configs as Home Assistant needs them."""
    for topic, payload in configs:
        config = json.loads(payload)
        obj = topic.split("/")[3]
        device_class, unit = DEVICE_CLASSES[obj]
        for key, value in (("unique_id", f"barovane_{NODE}_{obj}"), ("state_topic", STATE),
                           ("value_template", f"{{{{ value_json.{obj} }}}}"),
                           ("device_class", device_class), ("unit_of_measurement", unit),
                           ("state_class", "measurement"), ("availability_topic", STATUS)):
            check(config.get(key) == value, f"{topic}: {key} is {config.get(key)!r}, not {value!r}")
        check(config.get("name") and isinstance(config.get("expire_after"), int)
              and config["expire_after"] >= 60, f"{topic}: name or expire_after in {config}")
        device = config.get("device", {})
        check("E2ESTATION" in device.get("identifiers", []) and device.get("name")
              and device.get("model") and device.get("sw_version"), f"{topic}: device {device}")


def check_retained_view(broker):
    """A subscriber that comes later gets the configs, the state and the status, retained."""
    late = Subscriber(broker)
    try:
        for topic in (*CONFIGS, STATE, STATUS):
            late.wait_for(topic, timeout=20)
        check(all(retained for retained, _, _ in late.messages()),
              f"not retained: {[m for m in late.messages() if not m[0]]}")
        check_discovery([(t, p) for _, t, p in late.messages() if t in CONFIGS])
        check(late.on(STATUS)[-1][2] == "online", f"status {late.on(STATUS)}")
    finally:
        late.stop()


def compare_states_with_log(states, log_path, zone_offset):
    """Each state carries its log line's figures as written, and the line's time in UTC (the
    log's local time less zone_offset)."""
    logged = log_entries(log_path)
    check(len(states) >= len(logged) - 1 and states,
          f"{len(logged)} log lines but {len(states)} states")
    # The first line may have gone out before the connection: match from the end.
    for (local, fields), payload in zip(reversed(logged), reversed(states)):
        stamp, written = state_entry(payload)
        check(written == fields, f"state {written} but the log line says {fields}")
        drift = abs((local - zone_offset - stamp).total_seconds())
        check(drift < 120, f"state time {stamp} is not the log line's {local} in UTC")


# ---- the Linux program ----

def linux_publish(args):
    """Discovery and state retained with their fields, state values equal to the log line's,
    "online" while running and "offline" at Quit."""
    work = fresh_folder(args.work)
    broker = Broker(work)
    watch = Subscriber(broker)
    sim = Simulator(args.board_sim, work)
    program = linux_program(args, work, sim, settings_file("127.0.0.1", broker.port))
    try:
        watch.wait_for(STATE, count=3)
        wait_until(lambda: program.log_lines() >= 3, 20, "the third log line")
        check(f"connected to 127.0.0.1:{broker.port}" in program.stderr(),
              f"no connection line: {program.stderr()!r}")
        check_retained_view(broker)
        # Home Assistant announces its own start: the configs go out again.
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t",
                        "homeassistant/status", "-m", "online"], check=True, timeout=30)
        for topic in CONFIGS:
            watch.wait_for(topic, count=2, timeout=30)
        program.stop()
        watch.wait_for(STATUS, "offline", timeout=10)
        statuses = [p for _, _, p in watch.on(STATUS)]
        check(statuses[0] == "online" and statuses[-1] == "offline", f"statuses {statuses}")
        compare_states_with_log([p for _, _, p in watch.on(STATE)], program.log_path(),
                                TEST_ZONE_OFFSET)
    finally:
        program.kill()
        watch.stop()
        sim.stop()
        broker.stop()


def linux_killed(args):
    """Killed outright, the program leaves its last will: "offline", retained."""
    work = fresh_folder(args.work)
    broker = Broker(work)
    watch = Subscriber(broker)
    sim = Simulator(args.board_sim, work)
    program = linux_program(args, work, sim, settings_file("127.0.0.1", broker.port))
    try:
        watch.wait_for(STATUS, "online")
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        watch.wait_for(STATUS, "offline", timeout=20)
        late = Subscriber(broker)
        late.wait_for(STATUS, timeout=20)
        check(late.on(STATUS)[-1] == (True, STATUS, "offline"), f"retained {late.on(STATUS)}")
        late.stop()
    finally:
        program.kill()
        watch.stop()
        sim.stop()
        broker.stop()


def linux_broker_restart(args):
    """After the broker went away and came back empty, the program connects again and sends the
    discovery again within 70 s, and its readings go on meanwhile."""
    work = fresh_folder(args.work)
    broker = Broker(work)
    sim = Simulator(args.board_sim, work)
    program = linux_program(args, work, sim, settings_file("127.0.0.1", broker.port))
    try:
        first = Subscriber(broker)
        first.wait_for(STATE)
        first.stop()
        broker.stop()
        lines = program.log_lines()
        wait_until(lambda: program.log_lines() >= lines + 2, READINGS_TIMEOUT,
                   "readings while the broker is away")
        broker.start()
        # The broker keeps nothing: a config seen now was sent again.
        again = Subscriber(broker)
        for topic in (*CONFIGS, STATUS):
            again.wait_for(topic, timeout=RECONNECT_TIMEOUT)
        again.wait_for(STATE, timeout=READINGS_TIMEOUT)
        check_discovery([(t, p) for _, t, p in again.messages() if t in CONFIGS])
        check(program.stderr().count(f"connected to 127.0.0.1:{broker.port}") >= 2,
              f"no second connection line: {program.stderr()!r}")
        program.stop()
        again.stop()
    finally:
        program.kill()
        sim.stop()
        broker.stop()


def linux_credentials(args):
    """A broker that demands a user name and password: the wrong password is refused with a
    clear line and the readings go on; the right one, set by --mqtt-password-stdin, is taken."""
    work = fresh_folder(args.work)
    broker = Broker(work, users={"station": "right pw"})
    watch = Subscriber(broker, "station", "right pw")
    sim = Simulator(args.board_sim, work)
    program = linux_program(args, work, sim,
                            settings_file("127.0.0.1", broker.port, user="station",
                                          password="wrong"))
    try:
        # mosquitto answers a wrong password with "not authorised" (return code 5), others with
        # "bad user name or password" (4): either way the line names the broker and the refusal.
        refusal = f"barovane: MQTT: refused by 127.0.0.1:{broker.port}: "
        wait_until(lambda: refusal in program.stderr(), READINGS_TIMEOUT,
                   f"the refusal line: {program.stderr()!r}")
        wait_until(lambda: program.log_lines() >= 2, READINGS_TIMEOUT, "readings after the refusal")
        check(not watch.on(STATE), "a state arrived with the wrong password")
        program.stop()
        result = subprocess.run([os.path.join(program.folder, "barovane"), "--folder",
                                 program.folder, "--mqtt-password-stdin"], input="right pw\n",
                                capture_output=True, text=True, timeout=30)
        check(result.returncode == 0, f"--mqtt-password-stdin failed: {result}")
        check("right pw" not in read_text(os.path.join(program.folder, "Barovane.toml")),
              "the password is in the clear")
        program = LinuxProgram(args.program, program.folder,
                               open(os.path.join(program.folder, "Barovane.prefs"), "rb").read())
        watch.wait_for(STATE, timeout=READINGS_TIMEOUT)
        program.stop()
    finally:
        program.kill()
        watch.stop()
        sim.stop()
        broker.stop()


class BlackHole:
    """A port whose connections are never completed: its listening queue is full and nothing
    accepts, so the kernel drops every further SYN."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.fillers = []
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(s)

    def close(self):
        for s in self.fillers:
            s.close()
        self.listener.close()


def linux_unreachable(args):
    """While the broker's port swallows every connection attempt, readings are logged as often
    as without publishing, and Quit still ends the program at once."""
    work = fresh_folder(args.work)
    hole = BlackHole()
    sim = Simulator(args.board_sim, work)
    program = linux_program(args, work, sim, settings_file("127.0.0.1", hole.port))
    try:
        # A connection attempt in the reading's way would hold it for the kernel's two minutes.
        wait_until(lambda: program.log_lines() >= 4, READINGS_TIMEOUT + 10,
                   "four readings with the broker unreachable")
        started = time.monotonic()
        program.stop()
        print(f"Quit took {time.monotonic() - started:.2f} s with the broker unreachable")
    finally:
        program.kill()
        sim.stop()
        hole.close()


# ---- the Linux settings commands ----

run = run_command


REFUSED_SETS = [
    (["mqtt-port=0"], "invalid value '0' for 'mqtt-port'"),
    (["mqtt-port=65536"], "invalid value '65536' for 'mqtt-port'"),
    (["mqtt-port=18 83"], "invalid value '18 83' for 'mqtt-port'"),
    (["mqtt-host=bad host"], "invalid value 'bad host' for 'mqtt-host'"),
    (["mqtt-host=" + "a" * 64 + ".lan"], "for 'mqtt-host'"),
    (["mqtt-node=Garden"], "invalid value 'Garden' for 'mqtt-node'"),
    (["mqtt-node=" + "a" * 65], "for 'mqtt-node'"),
    (["mqtt-node=a/b"], "invalid value 'a/b' for 'mqtt-node'"),
    (["mqtt-enabled=yes"], "invalid value 'yes' for 'mqtt-enabled'"),
    (["mqtt-user=a\tb"], r"invalid value 'a\tb' for 'mqtt-user'"),
    (["mqtt-enabled=1"], "publishing needs a broker"),
    (["altitude=5", "mqtt-enabled=1"], "publishing needs a broker"),
]


def cli_settings(args):
    """--set saves Barovane.toml alone (Barovane.prefs untouched, byte for byte), the password
    protected; refused values change nothing (exit code 2); --configure asks the questions."""
    work = fresh_folder(args.work)
    prefs = preferences("/dev/null")
    with open(os.path.join(work, "Barovane.prefs"), "wb") as f:
        f.write(prefs)
    before = folder_state(work)
    for words, text in REFUSED_SETS:
        result = run([args.program, "--folder", work, "--set", *words])
        check(result.returncode == 2, f"{words}: exit code {result.returncode}: {result.stderr!r}")
        check(text in result.stderr and result.stderr.count("\n") == 1,
              f"{words}: stderr {result.stderr!r}")
        check(folder_state(work) == before, f"{words} changed the folder")

    result = run([args.program, "--folder", work, "--set", "mqtt-host=broker.lan",
                  "mqtt-port=8883", "mqtt-user=ha user", "mqtt-node=garden", "mqtt-enabled=1",
                  "--mqtt-password-stdin"], "s3cret pw\n")
    check(result.returncode == 0, f"--set failed: {result}")
    after = folder_state(work)
    check(after["Barovane.prefs"] == prefs, "Barovane.prefs changed")
    saved = after["Barovane.toml"].decode()
    for line in ('enabled = true', 'host = "broker.lan"', 'port = 8883', 'user = "ha user"',
                 'node = "garden"', 'password = "{BVP1}'):
        check(line in saved, f"{line!r} not in {saved!r}")
    check("s3cret" not in saved, "the password is in the clear")
    check("Barovane.toml.tmp" not in after, "temporary file left")

    # The dialogue: the described questions unchanged, then the publishing ones.
    result = run([args.program, "--folder", work, "--configure"],
                 "\n" * 7 + "maybe\n" + "y\n" + "\n" + "1883\n" + "\n" + "\n" + "\n"
                 + "\n")  # the weather networks left as they are
    check(result.returncode == 0, f"--configure failed: {result}")
    for prompt in ("Publish to an MQTT broker for Home Assistant (y/n) [y]: ",
                   "'maybe' is not y or n", "MQTT broker host [broker.lan]: ",
                   "MQTT broker port [8883]: ", "MQTT user name [ha user]: ",
                   "MQTT password [set; Enter keeps it]: ", "MQTT node name (in the topics) [garden]: "):
        check(prompt in result.stdout, f"{prompt!r} not asked: {result.stdout!r}")
    saved = read_text(os.path.join(work, "Barovane.toml"))
    check("port = 1883" in saved and "{BVP1}" in saved, f"the dialogue saved {saved!r}")
    check(result.stdout.count("Saved ") == 2, f"not both files saved: {result.stdout!r}")

    # --show lists them; a new key keeps the MQTT password readable (protected anew with it).
    def shown():
        result = run([args.program, "--folder", work, "--show"])
        check(result.returncode == 0, f"--show failed: {result}")
        return dict(line.split(None, 1) for line in result.stdout.splitlines() if " " in line)
    before_key = read_text(os.path.join(work, "Barovane.toml"))
    check(shown().get("mqtt-password") == "set" and shown().get("mqtt-host") == "broker.lan",
          f"--show: {shown()}")
    result = run([args.program, "--folder", work, "--new-key"])
    check(result.returncode == 0, f"--new-key failed: {result}")
    check(read_text(os.path.join(work, "Barovane.toml")) != before_key,
          "the MQTT password was not protected with the new key")
    check(shown().get("mqtt-password") == "set", f"after --new-key: {shown()}")

    # A broken file is named with its line, and nothing overwrites it.
    broken = os.path.join(work, "Barovane.toml")
    with open(broken, "w") as f:
        f.write("[mqtt]\nport = 1883\nport = 1884\n")
    before = folder_state(work)
    result = run([args.program, "--folder", work, "--set", "mqtt-port=1000"])
    check(result.returncode == 1 and f"{broken} line 3:" in result.stderr,
          f"broken file: {result}")
    check(folder_state(work) == before, "a broken Barovane.toml was overwritten")


# ---- the Windows program ----

def windows_publish(args):
    """Barovane.exe under Wine publishes the discovery, the state of each reading and its
    availability to the broker, and "offline" when Quit ends it or, by its will, when it is
    ended at once."""
    work = fresh_folder(args.work)
    broker = Broker(work)
    watch = Subscriber(broker)
    sim = Simulator(args.board_sim, work, link=args.com1_link)
    folder = os.path.join(work, "program")
    exe = program_folder(folder, args.program, preferences("COM1"))
    with open(os.path.join(folder, "Barovane.toml"), "w") as f:
        f.write(settings_file("127.0.0.1", broker.port))
    wine = WineSession(args.wine_prefix)

    def monitor_driver(*verbs):
        """The fault driver's verbs on the monitor window: its exit code and what it said."""
        said = os.path.join(work, "driver.txt")
        with open(said, "wb") as out:
            code = subprocess.run(["wine", args.fault_driver, "window", "Barovane 1.2 - Monitor",
                                   "60000", *verbs], stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, env=wine.env, timeout=180).returncode
        return code, read_text(said)

    try:
        wine.start(exe, folder, "/NOGUI")
        watch.wait_for(STATE, count=2, timeout=90)
        check_retained_view(broker)
        check(watch.on(STATUS)[0][2] == "online", f"statuses {watch.on(STATUS)}")
        wait_until(lambda: read_text(os.path.join(folder, "Barovane.log")).count("\r\n") >= 2,
                   20, "two log lines")
        code, said = monitor_driver("quit", "2", "30000")
        check(code == 0 and re.search(r"exit code 0 after", said),
              f"Quit did not end the program with code 0: {said!r}")
        watch.wait_for(STATUS, "offline", timeout=30)
        statuses = [p for _, _, p in watch.on(STATUS)]
        check(statuses == ["online", "offline"], f"statuses up to Quit {statuses}")
        # Wine keeps the machine's own zone.
        local_offset = datetime.datetime.now() - datetime.datetime.utcnow()
        compare_states_with_log([p for _, _, p in watch.on(STATE)],
                                os.path.join(folder, "Barovane.log"), local_offset)

        # Started again and ended as a crash would: the broker says "offline" by the will.
        wine.start(exe, folder, "/NOGUI")
        watch.wait_for(STATUS, "online", count=2, timeout=90)
        code, said = monitor_driver("terminate")
        check(code == 0, f"the program could not be ended at once: {said!r}")
        watch.wait_for(STATUS, "offline", count=2, timeout=60)
        statuses = [p for _, _, p in watch.on(STATUS)]
        check(statuses == ["online", "offline", "online", "offline"],
              f"statuses up to the end by the will {statuses}")
        wine.end()
    finally:
        wine.end()
        watch.stop()
        sim.stop()
        broker.stop()


CASES = {
    "linux-publish": linux_publish,
    "linux-killed": linux_killed,
    "linux-broker-restart": linux_broker_restart,
    "linux-credentials": linux_credentials,
    "linux-unreachable": linux_unreachable,
    "cli-settings": cli_settings,
    "wine-prefix": wine_prefix,
    "windows-publish": windows_publish,
}


def main():
    return run_case(CASES, ("program", "board_sim", "work", "wine_prefix", "com1_link",
                            "fault_driver"))


if __name__ == "__main__":
    sys.exit(main())
