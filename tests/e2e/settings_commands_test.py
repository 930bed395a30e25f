#!/usr/bin/env python3
"""The Linux program's settings commands refuse nonsense and never dead-end: values out of their
range, ports that are no serial port, a damaged or too open password key, and, run as root, a
folder that other users may change or links they planted. Usage: settings_commands_test.py CASE
[options]."""

import os
import select
import signal
import stat
import subprocess
import time

from e2e_support import (Simulator, Skip, check, fresh_folder, preferences, read_text, run_case,
                         wait_until)
from linux_service_test import Terminal, prefs_lines, run, snapshot

PROTECTED = "{BVP1}"
NOBODY = 65534
KEY_BYTES = 32


def run_bytes(args, stdin_bytes=b""):
    return subprocess.run(args, input=stdin_bytes, capture_output=True, timeout=60)


def contents(folder):
    """The bytes and mode of each file: what 'left as it was' means for the settings and key."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            found[name] = (f.read(), os.stat(path).st_mode)
    return found


# The last question of the dialogue: left as it is.
WEATHER_NETWORKS = "Resend missed uploads, or further destinations (y/n) [n]: "


def configured_folder(args, name, password="first pw"):
    """A folder with settings, a key, and a password protected with it."""
    folder = fresh_folder(os.path.join(args.work, name))
    with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
        f.write(preferences("/dev/null"))
    saved = run([args.program, "--folder", folder, "--set", "upload-enabled=1",
                 "--password-stdin"], stdin_text=password + "\n")
    check(saved.returncode == 0, f"setting up {name}: {saved}")
    check(prefs_lines(folder)[11].startswith(PROTECTED), "no protected password line")
    return folder


def show(args, folder):
    """--show's lines as {name: value}, and its stderr."""
    result = run([args.program, "--folder", folder, "--show"])
    check(result.returncode == 0, f"--show: {result}")
    shown = {}
    for line in result.stdout.splitlines():
        name, _, value = line.partition(" ")
        shown[name] = value.strip()
    return shown, result.stderr


def key_path(folder):
    return os.path.join(folder, "Barovane.key")


def check_key_fresh(folder, old=None):
    info = os.lstat(key_path(folder))
    check(stat.S_ISREG(info.st_mode) and stat.S_IMODE(info.st_mode) == 0o600
          and info.st_size == KEY_BYTES, f"the key is not a 0600 file of 32 bytes: {info}")
    if old is not None:
        with open(key_path(folder), "rb") as f:
            check(f.read() != old, "the key was not replaced")


# ---- refusals ----

LONG_HOST = ".".join(["h" * 63] * 4)[:253]


def refusals_table(work):
    """(arguments, text the one stderr line must hold): each refused with exit 2."""
    plain_file = os.path.join(work, "plain-file")
    open(plain_file, "w").close()
    return [
        (["altitude=99999999999"], "invalid value '99999999999' for 'altitude': out of range "
                                   "(metres above sea level, from -500 to 9000)"),
        (["altitude=9001"], "out of range (metres above sea level, from -500 to 9000)"),
        (["altitude=-501"], "out of range"),
        (["altitude=12ab"], "not a whole number (metres above sea level, from -500 to 9000)"),
        (["altitude="], "not a whole number"),
        (["pressure-offset=-100000"], "out of range (hPa, from -100 to 100)"),
        (["temperature-offset=51"], "out of range (degrees Celsius, from -50 to 50)"),
        (["humidity-offset=1000"], "out of range (percentage points, from -100 to 100)"),
        (["delay-minutes=-1"], "out of range (minutes between readings, from 0 to 1440)"),
        (["delay-minutes=35792"], "out of range"),
        (["delay-minutes=-99999999999999999999999"], "out of range"),
        (["station-id=" + "S" * 5000], "too long: 5000 characters (at most 64 characters"),
        (["server-host=" + "h" * 300], "too long: 300 characters"),
        (["server-host=a..example"], "each part between dots has 1 to 63 characters"),
        (["proxy-host=" + "a" * 64 + ".example"], "each part between dots"),
        (["server-port=65536"], "out of range: a port number from 1 to 65535 is needed"),
        (["server-port=80x"], "not a whole number: a port number from 1 to 65535"),
        (["proxy-port=-1"], "0 (none) or a port number from 1 to 65535 is needed"),
        (["use-proxy=yes"], "0 or 1 is needed"),
        (["port=/dev/null"], "not a serial port: /dev/null is no terminal device"),
        (["port=/dev/tty"], "not a serial port"),
        ([f"port={plain_file}"], "not a serial port"),
        ([f"port={work}"], "not a serial port"),
        (["port=ttyUSB0"], "must start with /"),
        (["port=COM0"], "must start with /"),
        # The proxy on without a host (the file has none).
        (["use-proxy=1"], "use-proxy 1 needs a proxy-host"),
        (["proxy-host=", "use-proxy=1"], "use-proxy 1 needs a proxy-host"),
        # One bad value among good ones: none of them is saved.
        (["altitude=12", "port=/dev/null", "delay-minutes=5"], "for 'port'"),
        # Bytes that would write on the terminal are quoted escaped.
        (["station-id=A\x1b[2JB"], r"invalid value 'A\x1b[2JB' for 'station-id'"),
        ([b"station-id=\xff\xfeok"], r"invalid value '\xff\xfeok' for 'station-id'"),
        (["altitude=\x07"], r"invalid value '\x07' for 'altitude'"),
        (["station-id=" + "x" * 100 + "\x9b"], "'" + "x" * 60 + "... (102 bytes)'"),
    ]


def refusals(args):
    """Each value outside its range, and each port that is no serial port, is refused naming
    what the setting takes, quoted escaped, with exit 2; the settings and the key stay byte for
    byte. Values at the ends of each range are taken."""
    folder = configured_folder(args, "folder")
    work = args.work
    before = contents(folder)
    for words, wanted in refusals_table(work) + [
            (["--show", "--set", "altitude=1"], "cannot be combined"),
            (["--new-key", "--show"], "cannot be combined")]:
        command = [args.program, "--folder", folder]
        if words[0] not in ("--show", "--new-key"):
            command.append("--set")
        result = run_bytes(command + words, b"secret\n")
        stderr = result.stderr.decode("utf-8")  # never raw bytes that are not text
        lines = stderr.splitlines()
        check(result.returncode == 2, f"{words!r}: exit {result.returncode}, not 2: {stderr!r}")
        check(len(lines) == 1 and wanted in lines[0] and "--help" in lines[0],
              f"{words!r}: stderr {stderr!r} does not hold {wanted!r}")
        check(all(c >= " " and c != "\x7f" and not "\x80" <= c <= "\x9f" for c in lines[0]),
              f"{words!r}: a control character was printed raw: {stderr!r}")
        check(result.stdout == b"", f"{words!r}: printed {result.stdout!r}")
        check(contents(folder) == before, f"{words!r}: the settings or the key changed")

    # The ends of each range, a terminal device (the simulator's kind) and a port that is not
    # there yet are taken.
    master, slave = os.openpty()
    try:
        terminal = os.ttyname(slave)
        station = "S" * 64
        result = run([args.program, "--folder", folder, "--set", "altitude=-500",
                      "pressure-offset=100", "temperature-offset=-50", "humidity-offset=-100",
                      "delay-minutes=1440", f"station-id={station}", f"server-host={LONG_HOST}",
                      "proxy-port=0", "use-proxy=1", "proxy-host=proxy.lan",
                      f"port={terminal}"])
        check(result.returncode == 0 and result.stderr == "", f"the ends were refused: {result}")
        saved = prefs_lines(folder)
        check(saved[:6] == [terminal, "-500", "100", "-50", "-100", "1440"]
              and saved[10] == station and saved[12] == LONG_HOST, f"saved {saved}")
        result = run([args.program, "--folder", folder, "--set", "altitude=9000",
                      "delay-minutes=0", "port=/dev/serial/by-id/not-plugged-in"])
        check(result.returncode == 0 and "does not exist now" in result.stderr,
              f"a missing port was not kept with a warning: {result}")
        check(prefs_lines(folder)[:2] == ["/dev/serial/by-id/not-plugged-in", "9000"],
              "the other ends were not saved")
    finally:
        os.close(master)
        os.close(slave)


# ---- --show ----

def show_case(args):
    """--show prints every setting by its --set name, text quoted escaped, the password only as
    set or not set, and changes nothing; without a settings file it shows the defaults."""
    folder = fresh_folder(os.path.join(args.work, "folder"))
    lines = preferences("/dev/ttyUSB0", altitude=250).decode("latin-1").split("\r\n")
    lines[10] = "ST\x1b[2JX"
    with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))
    before = snapshot(folder)
    shown, errors = show(args, folder)
    check(errors == "", f"--show complained: {errors!r}")
    expected = {"port": "/dev/ttyUSB0", "altitude": "250", "pressure-offset": "0",
                "temperature-offset": "0", "humidity-offset": "0", "delay-minutes": "0",
                "upload-enabled": "0", "station-id": r"ST\x1b[2JX", "password": "not set",
                "server-host": "upload.cloudrally.example", "server-port": "80",
                "use-proxy": "0", "proxy-host": "", "proxy-port": "0",
                # Barovane.toml absent: publishing off, its defaults shown.
                "mqtt-host": "", "mqtt-port": "1883", "mqtt-user": "", "mqtt-password": "not set",
                "mqtt-node": "barovane", "mqtt-enabled": "0", "resend-missed": "0"}
    check(shown == expected, f"--show gave {shown}")
    check(snapshot(folder) == before, "--show changed the folder")

    result = run([args.program, "--folder", folder, "--password-stdin"],
                 stdin_text="very secret\n")
    check(result.returncode == 0, f"--password-stdin: {result}")
    result = run([args.program, "--folder", folder, "--show"])
    check("very secret" not in result.stdout + result.stderr, "--show printed the password")
    shown, _ = show(args, folder)
    check(shown["password"] == "set", f"password shown as {shown['password']!r}")

    empty = fresh_folder(os.path.join(args.work, "empty"))
    shown, errors = show(args, empty)
    check(shown["port"] == "COM1" and shown["delay-minutes"] == "10"
          and shown["password"] == "not set", f"defaults shown as {shown}")
    check("these are the defaults" in errors, f"no word on the missing file: {errors!r}")
    check(os.listdir(empty) == [], "--show made a file")


# ---- the password key ----

def key_troubles(args):
    """An empty key and a key that others may read: every settings command says so and how to
    get out; nothing that needs the key is saved with it; --new-key (alone, or with the
    password) replaces it, after which the password is entered again; a good key's password
    survives --new-key."""
    folder = configured_folder(args, "empty-key")
    key = key_path(folder)
    open(key, "wb").close()
    shown, errors = show(args, folder)
    check("the password key " + key + " cannot be used: it is empty" in errors
          and "--new-key" in errors, f"--show did not name the empty key: {errors!r}")
    check(shown["password"].startswith("set, but it cannot be read"),
          f"password shown as {shown['password']!r}")
    before = contents(folder)
    refused = run([args.program, "--folder", folder, "--password-stdin"], stdin_text="second\n")
    check(refused.returncode == 1 and "it is empty" in refused.stderr
          and "nothing saved" in refused.stderr, f"a password was taken: {refused}")
    check(contents(folder) == before, "a refused password changed the folder")
    # Settings that do not need the key are still saved, the password line as it was.
    line = prefs_lines(folder)[11]
    other = run([args.program, "--folder", folder, "--set", "altitude=5"])
    check(other.returncode == 0 and "it is empty" in other.stderr, f"--set: {other}")
    check(prefs_lines(folder)[1] == "5" and prefs_lines(folder)[11] == line,
          "--set with a damaged key lost the password line or the value")
    renewed = run([args.program, "--folder", folder, "--new-key"])
    check(renewed.returncode == 0 and "Made a new password key" in renewed.stdout
          and "enter it again" in renewed.stdout and "--password-stdin" in renewed.stdout,
          f"--new-key: {renewed}")
    check_key_fresh(folder)
    check(prefs_lines(folder)[11] == "", "the unreadable line stayed after --new-key")
    again = run([args.program, "--folder", folder, "--password-stdin"], stdin_text="second\n")
    check(again.returncode == 0 and again.stderr == "", f"the password after --new-key: {again}")
    check(show(args, folder)[0]["password"] == "set", "the new password cannot be read")

    # Readable by others: refused as ssh refuses such a private key, with the fix named.
    folder = configured_folder(args, "open-key")
    key = key_path(folder)
    os.chmod(key, 0o644)
    shown, errors = show(args, folder)
    check(f"the password key {key} is refused: others may read or change it (mode 0644)"
          in errors and f"chmod 600 {key}" in errors and "--new-key" in errors,
          f"--show did not refuse the open key: {errors!r}")
    check(shown["password"].startswith("set, but it cannot be read"), f"shown {shown}")
    before = contents(folder)
    refused = run([args.program, "--folder", folder, "--password-stdin"], stdin_text="x\n")
    check(refused.returncode == 1 and "mode 0644" in refused.stderr, f"taken: {refused}")
    check(contents(folder) == before, "a refused password changed the folder")
    os.chmod(key, 0o600)
    check(show(args, folder)[0]["password"] == "set", "chmod 600 did not make the key usable")
    os.chmod(key, 0o644)
    with open(key, "rb") as f:
        old = f.read()
    renewed = run([args.program, "--folder", folder, "--new-key", "--password-stdin"],
                  stdin_text="third\n")
    check(renewed.returncode == 0 and "enter it again" not in renewed.stdout,
          f"--new-key --password-stdin: {renewed}")
    check_key_fresh(folder, old)
    check(show(args, folder)[0]["password"] == "set", "the password after the new key")

    # A good key replaced on request: the password it could read is kept.
    with open(key, "rb") as f:
        old = f.read()
    line = prefs_lines(folder)[11]
    renewed = run([args.program, "--folder", folder, "--new-key"])
    check(renewed.returncode == 0 and "enter it again" not in renewed.stdout, f"{renewed}")
    check_key_fresh(folder, old)
    check(prefs_lines(folder)[11] != line and show(args, folder)[0]["password"] == "set",
          "the readable password was not kept under the new key")


def answer_through(term, *prompts_and_answers):
    for prompt, answer in prompts_and_answers:
        term.expect(prompt)
        term.send(answer)


def finish_dialogue(term, expected_status=0):
    status = term.wait()
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == expected_status,
          f"dialogue status {status}: {term.transcript[-600:]!r}")


def configure_no_dead_end(args):
    """--configure, answered badly as a person might: a number not on the device list, a
    relative path, /dev/null, a port not plugged in (kept only once confirmed), numbers out of
    range, the proxy on without a host; each is named and asked again. An empty key is offered
    for replacement, and the password is then asked again; declining keeps the rest going and
    the password line as it was."""
    folder = configured_folder(args, "answers")
    missing = "/dev/serial/by-id/usb-not-plugged-in-yet"
    term = Terminal([args.program, "--folder", folder, "--configure"])
    term.expect("[/dev/null]: ")
    term.send("99\n")
    said = term.expect("99'")
    said += term.expect("\n")
    check("is not on the list: type" in said or "no device is listed" in said,
          f"a number off the list was not refused: {said!r}")
    answer_through(term, ("]: ", "dev/ttyUSB0\n"), ("must start with /", ""),
                   ("]: ", "/dev/null\n"), ("not a serial port", ""),
                   ("]: ", missing + "\n"),
                   (f"{missing} does not exist now. Keep it all the same?", ""),
                   ("(y/n) [n]: ", "\n"),  # no: asked again
                   ("ComPort", ""), ("]: ", missing + "\n"), ("(y/n) [n]: ", "y\n"),
                   ("Altitude [0]: ", "99999999999\n"),
                   ("'99999999999': out of range (metres above sea level, from -500 to 9000)",
                    ""),
                   ("Altitude [0]: ", "abc\n"), ("'abc': not a whole number", ""),
                   ("Altitude [0]: ", "120\n"))
    for label in ("Offset Pressure [0]: ", "Offset Temperature [0]: ", "Offset Humidity [0]: "):
        answer_through(term, (label, "\n"))
    answer_through(term, ("Delay in Minutes [0]: ", "35792\n"), ("out of range", ""),
                   ("Delay in Minutes [0]: ", "15\n"), ("Enable Cloudrally (y/n) [y]: ", "\n"),
                   ("Station ID [E2ESTATION]: ", "\n"), ("Password [set; Enter keeps it]: ", ""))
    term.send("\n")
    # The proxy switched on without a host: asked again, and switched off.
    answer_through(term, ("Server [", "\n"), ("Server Port [80]: ", "\n"),
                   ("Use HTTP proxy (y/n) [n]: ", "y\n"), ("Proxy Host []: ", "\n"),
                   ("a proxy host is needed while the HTTP proxy is used", ""),
                   ("Use HTTP proxy (y/n) [y]: ", "n\n"),
                   ("Home Assistant (y/n) [n]: ", "\n"),
                   (WEATHER_NETWORKS, "\n"))
    term.expect("Saved")
    finish_dialogue(term)
    saved = prefs_lines(folder)
    check(saved[:6] == [missing, "120", "0", "0", "0", "15"] and saved[16] == "0",
          f"saved {saved}")

    # A terminal device is taken without a question; an empty key is offered for replacement.
    master, slave = os.openpty()
    try:
        terminal = os.ttyname(slave)
        open(key_path(folder), "wb").close()
        term = Terminal([args.program, "--folder", folder, "--configure"])
        term.expect("cannot be used: it is empty")
        answer_through(term, ("Make a new key when saving? The upload password is then asked "
                              "again. (y/n) [y]: ", "maybe\n"), ("'maybe' is not y or n", ""),
                       ("(y/n) [y]: ", "\n"), ("]: ", terminal + "\n"))
        for _ in range(6):  # altitude to the upload switch, then the station ID
            answer_through(term, ("]: ", "\n"))
        answer_through(term, ("Station ID [E2ESTATION]: ", "\n"), ("Password [none]: ", ""))
        wait_until(lambda: not term.echo_on(), 10, "the echo to go off for the password")
        term.send("fresh pw\n")
        answer_through(term, ("Server [", "\n"), ("Server Port [80]: ", "\n"),
                       ("Use HTTP proxy (y/n) [n]: ", "\n"), ("Home Assistant (y/n) [n]: ", "\n"),
                   (WEATHER_NETWORKS, "\n"))
        done = term.expect("Saved")
        finish_dialogue(term)
        check("Made a new password key" in done, f"no new key made: {done!r}")
        check_key_fresh(folder)
        check(prefs_lines(folder)[0] == terminal, "the terminal device was not saved")
        check(show(args, folder)[0]["password"] == "set", "the password after the new key")
    finally:
        os.close(master)
        os.close(slave)

    # Declined: the rest is asked and saved, the password is not asked and its line stays.
    open(key_path(folder), "wb").close()
    line = prefs_lines(folder)[11]
    term = Terminal([args.program, "--folder", folder, "--configure"])
    answer_through(term, ("(y/n) [y]: ", "n\n"), ("]: ", "\n"), ("Altitude [120]: ", "121\n"))
    for _ in range(6):  # to the station ID
        answer_through(term, ("]: ", "\n"))
    term.expect("Password: not asked")
    answer_through(term, ("Server [", "\n"), ("Server Port [80]: ", "\n"),
                   ("Use HTTP proxy (y/n) [n]: ", "\n"), ("Home Assistant (y/n) [n]: ", "\n"),
                   (WEATHER_NETWORKS, "\n"))
    term.expect("Saved")
    finish_dialogue(term)
    check(prefs_lines(folder)[1] == "121" and prefs_lines(folder)[11] == line,
          "declining the new key lost the altitude or the password line")
    check(os.path.getsize(key_path(folder)) == 0, "the key was replaced unasked")


# ---- the folder, run as root ----

def folder_safety(args):
    """Run as root, a folder that other users may write (or whose parent they may change) is
    refused before any file is made; links that another user planted under the program's file
    names (while the folder was open to them) are named and never followed."""
    if os.geteuid() != 0:
        raise Skip("the folder's safety is checked for root only (tests run as root in CI)")
    work = fresh_folder(args.work)
    open_folder = os.path.join(work, "open")
    os.makedirs(open_folder)
    os.chmod(open_folder, 0o777)
    parent = os.path.join(work, "open-parent")
    os.makedirs(os.path.join(parent, "folder"))
    os.chmod(parent, 0o777)
    sticky = os.path.join(work, "sticky")
    os.makedirs(os.path.join(sticky, "folder"))
    os.chmod(sticky, 0o1777)
    cases = [(open_folder, f"other users may write to {open_folder} (mode 0777)",
              f"chmod go-w {open_folder}"),
             (os.path.join(parent, "folder"), f"other users may change {parent}, a parent of",
              "mode 0777")]
    for folder, wanted, fix in cases:
        for words in (["--show"], ["--set", "altitude=1"], ["--configure"], ["--new-key"], []):
            result = run([args.program, "--folder", folder, *words], stdin_text="")
            check(result.returncode == 1 and wanted in result.stderr and fix in result.stderr
                  and f"cannot use the folder {folder}: " in result.stderr,
                  f"{folder} {words}: not refused: {result}")
            check(os.listdir(folder) == [], f"{folder} {words}: a file was made")
    taken = run([args.program, "--folder", os.path.join(sticky, "folder"), "--show"])
    check(taken.returncode == 0, f"a folder under a sticky parent was refused: {taken}")

    # Links planted under the program's names point at root's files; none is followed.
    folder = fresh_folder(os.path.join(work, "planted"))
    secret = os.path.join(work, "secret.txt")
    victim = os.path.join(work, "victim.txt")
    with open(secret, "w") as f:
        f.write("TOP SECRET LINE\r\n")
    with open(victim, "w") as f:
        f.write("precious\n")
    # Made by another user (nobody); root's own links, as one to a bigger disk, are followed.
    for target, name in ((secret, "Barovane.prefs"), (victim, "Barovane.log")):
        os.symlink(target, os.path.join(folder, name))
        os.lchown(os.path.join(folder, name), NOBODY, NOBODY)
    result = run([args.program, "--folder", folder, "--show"])
    check(result.returncode == 0 and "TOP SECRET" not in result.stdout + result.stderr,
          f"--show read through the planted link: {result}")
    for name in ("Barovane.prefs", "Barovane.log"):
        check(f"{folder}/{name} is a symbolic link that another user made" in result.stderr,
              f"the planted {name} was not named: {result.stderr!r}")
    os.remove(os.path.join(folder, "Barovane.prefs"))
    os.symlink(victim, os.path.join(folder, "Barovane.prefs.tmp"))
    os.lchown(os.path.join(folder, "Barovane.prefs.tmp"), NOBODY, NOBODY)
    sim = Simulator(args.board_sim, work)
    with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
        f.write(preferences(sim.device))
    saved = run([args.program, "--folder", folder, "--set", "altitude=3"])
    check(saved.returncode == 0 and prefs_lines(folder)[1] == "3", f"--set: {saved}")
    out_path = os.path.join(work, "monitor-out.txt")
    err_path = os.path.join(work, "monitor-err.txt")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        monitor = subprocess.Popen([args.program, "--folder", folder], stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, cwd="/")
    try:
        wait_until(lambda: len(sim.measures()) >= 2 and read_text(out_path).strip() != "", 60,
                   "two readings")
        monitor.send_signal(signal.SIGTERM)
        check(monitor.wait(timeout=20) == 0, "exit code after SIGTERM")
    finally:
        if monitor.poll() is None:
            monitor.kill()
        sim.stop()
    check(read_text(victim) == "precious\n", f"a planted link was written through: "
          f"{read_text(victim)!r}")
    check(os.path.islink(os.path.join(folder, "Barovane.log")), "the planted log link is gone")
    check("Barovane.log is a symbolic link that another user made" in read_text(err_path),
          f"the monitor did not name the planted log link: {read_text(err_path)!r}")


def unreadable_settings(args):
    """A Barovane.prefs that exists but cannot be read (here a folder, which even root cannot
    read) is never replaced by the defaults: each command names the file and the reason and
    saves nothing; the service says the same and carries on with the defaults."""
    folder = fresh_folder(os.path.join(args.work, "folder"))
    prefs = os.path.join(folder, "Barovane.prefs")
    os.makedirs(prefs)
    before = snapshot(folder)
    expected = f"barovane: cannot read the settings {prefs}: Is a directory"
    for command in (["--set", "delay-minutes=5"], ["--password-stdin"], ["--show"]):
        result = run([args.program, "--folder", folder] + command, stdin_text="pw\n")
        check(result.returncode == 1 and result.stderr.startswith(expected),
              f"{command}: exit 1 naming the file and the reason (got {result})")
        check(snapshot(folder) == before, f"{command}: the folder was changed")
    first_line_of_service(args, folder, expected + "; the defaults are used")

    # A log the service cannot open is said once the port is open (a log that is a folder).
    folder = fresh_folder(os.path.join(args.work, "log"))
    sim = Simulator(args.board_sim, args.work)
    try:
        with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
            f.write(preferences(sim.device))
        os.makedirs(os.path.join(folder, "Barovane.log"))
        first_line_of_service(args, folder, f"barovane: cannot open the log "
                                            f"{folder}/Barovane.log: Is a directory")
    finally:
        sim.stop()


def first_line_of_service(args, folder, expected):
    """Starts the service in folder, checks the first line it writes to stderr, ends it."""
    service = subprocess.Popen([args.program, "--folder", folder], stderr=subprocess.PIPE)
    try:
        said = b""
        deadline = time.monotonic() + 60
        while b"\n" not in said and time.monotonic() < deadline:
            ready, _, _ = select.select([service.stderr], [], [], deadline - time.monotonic())
            chunk = os.read(service.stderr.fileno(), 4096) if ready else b""
            if ready and not chunk:
                break
            said += chunk
        line = said.decode("utf-8", "replace").split("\n")[0]
        check(line == expected, f"the service said {line!r}, not {expected!r}")
    finally:
        service.send_signal(signal.SIGTERM)
        service.wait(timeout=30)


CASES = {
    "unreadable-settings": unreadable_settings,
    "refusals": refusals,
    "show": show_case,
    "key-troubles": key_troubles,
    "configure-no-dead-end": configure_no_dead_end,
    "folder-safety": folder_safety,
}


def main():
    return run_case(CASES, ("program", "board_sim", "work"))


if __name__ == "__main__":
    raise SystemExit(main())
