#!/usr/bin/env python3
"""The Linux program as a service: its command line, the settings commands, the password key
shared between the administrator and the service's user, the systemd units and the Debian
package. Usage: linux_service_test.py CASE [options]."""

import fcntl
import glob
import grp
import os
import pwd
import pty
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import termios
import time
import urllib.parse
import uuid

from e2e_support import (CaptureServer, Simulator, Skip, check, fresh_folder, preferences,
                         read_text, run_case, wait_until)

# Reset, identification and one reading take about 14 s.
READING_TIMEOUT = 60
PROTECTED = "{BVP1}"


def run(args, stdin_text=None, timeout=60, **kwargs):
    return subprocess.run(args, input=stdin_text, capture_output=True, text=True, timeout=timeout,
                          **kwargs)


def prefs_lines(folder):
    text = read_text(os.path.join(folder, "Barovane.prefs"))
    check(text.endswith("\r\n") and text.count("\r\n") == 18, f"not 18 CR LF lines: {text!r}")
    return text.split("\r\n")[:18]


def snapshot(folder):
    """Name, size, mode, owner and modification time of every file: what 'untouched' means."""
    found = {}
    for name in sorted(os.listdir(folder)):
        info = os.stat(os.path.join(folder, name))
        found[name] = (info.st_size, info.st_mode, info.st_uid, info.st_mtime_ns)
    return found


def need_root(what):
    if os.geteuid() != 0:
        raise Skip(f"{what} needs root (tests run as root in CI)")


# ---- command line ----

# (arguments, exit code, text that the one stderr line must hold)
USAGE_ERRORS = [
    (["--bogus"], "unknown option '--bogus'"),
    (["-x"], "unknown option '-x'"),
    (["--folder"], "option '--folder' needs a folder"),
    (["--folder="], "option '--folder' needs a folder"),
    (["extra"], "unexpected argument 'extra'"),
    ([""], "unexpected argument ''"),
    (["/NOGUI", "/dev/ttyUSB0"], "unexpected argument '/dev/ttyUSB0'"),
    (["--set"], "option '--set' needs NAME=VALUE"),
    (["--set", "altitude"], "'altitude' is not NAME=VALUE"),
    (["--set", "colour=red"], "unknown setting 'colour'"),
    (["--set", "altitude=12ab"], "invalid value '12ab' for 'altitude'"),
    (["--set", "altitude=99999999999"], "invalid value '99999999999' for 'altitude'"),
    (["--set", "upload-enabled=2"], "invalid value '2' for 'upload-enabled'"),
    (["--set", "server-port=0"], "invalid value '0' for 'server-port'"),
    (["--set", "proxy-port=65536"], "invalid value '65536' for 'proxy-port'"),
    (["--set", "server-host=evil.example/x?"], "invalid value 'evil.example/x?' for 'server-host'"),
    (["--set", "station-id=A\r\nB"], r"invalid value 'A\r\nB' for 'station-id'"),
    (["--set", "port="], "invalid value '' for 'port'"),
    (["--configure", "--set", "altitude=1"], "option '--configure' cannot be combined"),
    (["--configure", "--password-stdin"], "option '--configure' cannot be combined"),
]


def cli_usage(args):
    """Mistakes on the command line: one line naming the argument, exit 2, nothing touched, also
    in the program's own folder (the default); --help and --version answer and exit 0."""
    work = fresh_folder(args.work)
    folder = os.path.join(work, "program")
    os.makedirs(folder)
    program = shutil.copy2(args.program, folder)
    with open(os.path.join(folder, "Barovane.prefs"), "wb") as f:
        f.write(preferences("/dev/null"))
    before = snapshot(folder)
    for words, wanted in USAGE_ERRORS:
        for extra in ([], ["--folder", folder]):
            result = run([program, *extra, *words], stdin_text="secret\n")
            lines = result.stderr.splitlines()
            check(result.returncode == 2, f"{words}: exit {result.returncode}, not 2")
            check(len(lines) == 1 and wanted in lines[0] and "--help" in lines[0],
                  f"{words}: stderr {result.stderr!r} does not name {wanted!r} and --help")
            check(result.stdout == "", f"{words}: printed {result.stdout!r}")
            check(snapshot(folder) == before, f"{words}: the folder changed")
    help_run = run([program, "--help"])
    check(help_run.returncode == 0 and help_run.stdout.startswith("Usage: barovane")
          and "--configure" in help_run.stdout and "proxy-port" in help_run.stdout,
          f"--help: {help_run}")
    version = run([program, "--folder", "/nonexistent", "--version"])
    check(version.returncode == 0 and re.fullmatch(r"barovane \d+\.\d+\.\d+\n", version.stdout),
          f"--version: {version}")
    missing = run([program, "--folder", os.path.join(work, "missing"), "--set", "altitude=1"])
    check(missing.returncode == 1 and "missing" in missing.stderr,
          f"a missing folder is not reported: {missing}")
    check(snapshot(folder) == before, "the program's folder changed")


# ---- --set and --password-stdin ----

def cli_set(args):
    """--set and --password-stdin in one call save every named field, the password protected
    with a key beside the settings; a missing port is only a warning; the window positions and
    the untouched fields stay."""
    work = fresh_folder(args.work)
    lines = preferences("/dev/null").decode().split("\r\n")
    lines[6:10] = ["11", "-12", "13", "14"]
    lines[10] = "OLDSTATION"
    with open(os.path.join(work, "Barovane.prefs"), "wb") as f:
        f.write("\r\n".join(lines).encode())
    missing_port = os.path.join(work, "ttyUSB9")
    result = run([args.program, "--folder", work, "--set", f"port={missing_port}",
                  "altitude=-25", "pressure-offset=3", "temperature-offset=-4",
                  "humidity-offset=5", "delay-minutes=7", "station-id=ST&ID 1",
                  "server-host=upload.example", "server-port=8080", "proxy-host=proxy.lan",
                  "proxy-port=3128", "use-proxy=1", "upload-enabled=1", "--password-stdin"],
                 stdin_text="pa ss&word=1\r\nsecond line\n")
    check(result.returncode == 0, f"--set failed: {result}")
    check(f"{missing_port} does not exist now" in result.stderr,
          f"no warning for the missing port: {result.stderr!r}")
    check("systemctl restart barovane" in result.stdout, f"no restart notice: {result.stdout!r}")
    saved = prefs_lines(work)
    expected = [missing_port, "-25", "3", "-4", "5", "7", "11", "-12", "13", "14", "ST&ID 1",
                None, "upload.example", "8080", "proxy.lan", "3128", "1", "1"]
    for number, (got, want) in enumerate(zip(saved, expected), 1):
        check(want is None or got == want, f"line {number} is {got!r}, not {want!r}")
    check(saved[11].startswith(PROTECTED) and "pa ss" not in saved[11],
          f"the password line is not protected: {saved[11]!r}")
    key = os.stat(os.path.join(work, "Barovane.key"))
    check(stat.S_IMODE(key.st_mode) == 0o600, f"key mode {oct(key.st_mode)}")
    check(not os.path.exists(os.path.join(work, "Barovane.prefs.tmp")), "temporary file left")

    # A bad value leaves the file as it was; Ctrl-D on --password-stdin saves nothing.
    before = snapshot(work)
    for words, stdin_text in ((["--set", "delay-minutes=x"], None),
                              (["--password-stdin"], "")):
        refused = run([args.program, "--folder", work, *words], stdin_text=stdin_text)
        check(refused.returncode in (1, 2), f"{words} was not refused: {refused}")
        check(snapshot(work) == before, f"{words} changed the folder")


# ---- --configure ----

class Terminal:
    """The program on a pseudo-terminal, answered as a person would."""

    def __init__(self, args):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.execv(args[0], args)
        self.transcript = b""

    def expect(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while text.encode() not in self.transcript:
            left = deadline - time.monotonic()
            check(left > 0, f"timed out waiting for {text!r}; got {self.transcript[-400:]!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                check(chunk, f"the program ended before {text!r}: {self.transcript[-400:]!r}")
                self.transcript += chunk
        # What follows belongs to the next expectation.
        at = self.transcript.index(text.encode()) + len(text)
        seen, self.transcript = self.transcript[:at], self.transcript[at:]
        return seen.decode("latin-1")

    def send(self, text):
        os.write(self.master, text.encode())

    def echo_on(self):
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def wait(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                self.transcript += os.read(self.master, 4096)
            except OSError:
                pass
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
            time.sleep(0.05)
        os.kill(self.pid, signal.SIGKILL)
        raise AssertionError("the dialogue did not end")


def cli_configure(args):
    """The dialogue asks the fields of the two windows in their order, only those their enable
    rules open, names bad input and asks again, reads the password without echo and saves it
    protected; Ctrl-D and Ctrl-C leave the file as it was and the terminal's echo on."""
    work = fresh_folder(args.work)
    # A terminal device, as the simulator's; kept open for the whole case.
    _, slave = os.openpty()
    device = os.ttyname(slave)
    term = Terminal([args.program, "--folder", work, "--configure"])
    term.expect("ComPort")
    term.expect("[COM1]: ")
    term.send(device + "\n")
    term.expect("Altitude [0]: ")
    term.send("12ab\n")
    term.expect("'12ab': not a whole number")
    term.expect("Altitude [0]: ")
    term.send("-25\n")
    for label in ("Offset Pressure [0]: ", "Offset Temperature [0]: ", "Offset Humidity [0]: "):
        term.expect(label)
        term.send("\n")
    term.expect("Delay in Minutes [10]: ")
    term.send("3\n")
    term.expect("Enable Cloudrally (y/n) [n]: ")
    term.send("maybe\n")
    term.expect("'maybe' is not y or n")
    term.expect("Enable Cloudrally (y/n) [n]: ")
    term.send("y\n")
    term.expect("Station ID []: ")
    term.send("MYSTATION\n")
    term.expect("Password [none]: ")
    wait_until(lambda: not term.echo_on(), 10, "the echo to go off for the password")
    term.send("hidden pass\n")
    term.expect("Server [upload.cloudrally.example]: ")
    check(term.echo_on(), "the echo stayed off after the password")
    term.send("\n")
    term.expect("Server Port [80]: ")
    term.send("70000\n")
    term.expect("'70000': out of range: a port number from 1 to 65535 is needed")
    term.send("\n")
    term.expect("Use HTTP proxy (y/n) [n]: ")
    term.send("n\n")
    term.expect("Home Assistant (y/n) [n]: ")
    term.send("\n")
    term.expect("Resend missed uploads, or further destinations (y/n) [n]: ")
    term.send("\n")
    done = term.expect("systemctl restart barovane")
    status = term.wait()
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, f"exit status {status}")
    check("hidden pass" not in done + term.transcript.decode("latin-1"),
          "the password was echoed")
    check("Proxy Host" not in done, "the proxy fields were asked with the proxy off")
    saved = prefs_lines(work)
    check(saved[:6] == [device, "-25", "0", "0", "0", "3"] and saved[10] == "MYSTATION"
          and saved[12:] == ["upload.cloudrally.example", "80", "", "0", "0", "1"],
          f"saved {saved}")
    check(saved[11].startswith(PROTECTED), f"password line {saved[11]!r}")

    # Leaving: Ctrl-D at a question, Ctrl-C at the hidden password.
    before = snapshot(work)
    term = Terminal([args.program, "--folder", work, "--configure"])
    term.expect(f"[{device}]: ")
    term.send("\n")
    term.expect("Altitude [-25]: ")
    term.send("\x04")
    status = term.wait()
    check(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1, f"Ctrl-D: status {status}")
    check(snapshot(work) == before, "Ctrl-D changed the folder")

    term = Terminal([args.program, "--folder", work, "--configure"])
    for answer in ["\n"] * 8:  # port to upload switch, then the station ID
        term.expect(": ")
        term.send(answer)
    term.expect("Password [set; Enter keeps it]: ")
    wait_until(lambda: not term.echo_on(), 10, "the echo to go off for the password")
    term.send("half\x03")
    status = term.wait()
    check(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT,
          f"Ctrl-C: status {status}")
    check(term.echo_on(), "Ctrl-C at the password left the terminal without echo")
    check(snapshot(work) == before, "Ctrl-C changed the folder")


# ---- the key and two users ----

class ThrowawayUser:
    def __init__(self):
        self.name = "brv" + uuid.uuid4().hex[:8]
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        self.name], check=True)
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def remove(self):
        subprocess.run(["userdel", self.name], check=False)


def reachable_folder():
    """A folder that other users can reach, wherever the build is (a clone under /root is not):
    under the system's temporary folder, 0755. The caller removes it."""
    folder = tempfile.mkdtemp(prefix="barovane-test-")
    os.chmod(folder, 0o755)
    return folder


def one_reading(program, folder, board_sim, server, password_line="", user=None, scratch=None):
    """Runs the program in folder (as user, if given) with uploads to server until one reading
    is logged and uploaded; returns its stderr and the upload requests. With scratch, the
    program is started without --folder (its default folder must be folder), and the
    simulator's log and the program's stderr go into scratch."""
    sim = Simulator(board_sim, scratch or folder)
    lines = preferences(sim.device, upload=1, server="127.0.0.1",
                        server_port=server.port).decode("latin-1").split("\r\n")
    lines[11] = password_line
    prefs = os.path.join(folder, "Barovane.prefs")
    with open(prefs, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))
    identity = {}
    if scratch:
        # Started as root, the program becomes the folder's owner: that user needs the port and
        # the settings, as the service's user has them.
        owner = os.stat(folder)
        os.chown(sim.device, owner.st_uid, -1)
        os.chown(prefs, owner.st_uid, owner.st_gid)
    elif user:
        # As the service manager starts it: the user's uid, group and supplementary groups.
        entry = pwd.getpwnam(user)
        os.chown(sim.device, entry.pw_uid, -1)
        os.chown(prefs, entry.pw_uid, entry.pw_gid)
        identity = dict(user=entry.pw_uid, group=entry.pw_gid,
                        extra_groups=os.getgrouplist(user, entry.pw_gid))
    err_path = os.path.join(scratch, "stderr.txt") if scratch else folder.rstrip("/") + "-stderr.txt"
    command = [program] if scratch else [program, "--folder", folder]
    with open(err_path, "wb") as err:
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                   stderr=err, stdin=subprocess.DEVNULL, cwd="/", **identity)
    try:
        log = os.path.join(folder, "Barovane.log")
        wait_until(lambda: read_text(log).count("\r\n") >= 1 and server.count() >= 1,
                   READING_TIMEOUT, "one reading logged and uploaded")
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=20)
        check(code == 0, f"exit code {code} after SIGTERM")
    finally:
        if process.poll() is None:
            process.kill()
        sim.stop()
    with server.lock:
        requests = list(server.requests)
        server.requests.clear()
    return read_text(err_path), requests


def password_of(request):
    m = re.search(r"[?&]PASSWORD=([^& ]*)", request)
    check(m, f"no password in {request!r}")
    return urllib.parse.unquote(m.group(1))


def key_two_users(args):
    """The administrator (root) sets the password in the service user's folder; the files end up
    the service user's, and the service user's program uploads with that password. Root's own
    copy of the settings without the key, and a plain password, are each reported once."""
    need_root("switching users")
    work = fresh_folder(args.work)
    # The service user runs its own copy of the program in a folder of its own, both where it
    # can reach them.
    reachable = reachable_folder()
    program = os.path.join(reachable, "barovane")
    shutil.copy2(args.program, program)
    user = ThrowawayUser()
    server = CaptureServer()
    try:
        folder = os.path.join(reachable, "service")
        os.makedirs(folder, mode=0o750)
        os.chown(folder, user.uid, user.gid)
        result = run([program, "--folder", folder, "--password-stdin"],
                     stdin_text="admin's pass&1\n")
        check(result.returncode == 0, f"root's --set failed: {result}")
        check(f"working as {user.name}, the owner of {folder}\n" in result.stderr,
              f"the switch to the folder's owner was not told: {result.stderr!r}")
        for name in ("Barovane.prefs", "Barovane.key"):
            info = os.stat(os.path.join(folder, name))
            check(info.st_uid == user.uid, f"{name} belongs to uid {info.st_uid}, not the user")
        check(stat.S_IMODE(os.stat(os.path.join(folder, "Barovane.key")).st_mode) == 0o600,
              "the key is not 0600")
        # Root's configuring saved it; the service user reads it.
        protected = prefs_lines(folder)[11]
        errors, requests = one_reading(program, folder, args.board_sim, server, protected,
                                       user=user.name)
        check(password_of(requests[0]) == "admin's pass&1",
              f"the service user uploaded another password: {requests[0]!r}")
        check("password" not in errors, f"unexpected password notice: {errors!r}")
        log = os.stat(os.path.join(folder, "Barovane.log"))
        check(log.st_uid == user.uid, "the log does not belong to the service user")

        # The same line without its key: reported once, and nothing sent with it.
        lost = os.path.join(work, "lost")
        os.makedirs(lost)
        errors, requests = one_reading(args.program, lost, args.board_sim, server, protected)
        check(errors.count("cannot be read") == 1 and "--configure" in errors,
              f"the unreadable password was not reported once: {errors!r}")
        check(password_of(requests[0]) == "", "an unreadable password was sent")

        # A plain password: used, and reported once with the command that protects it.
        plain = os.path.join(work, "plain")
        os.makedirs(plain)
        errors, requests = one_reading(args.program, plain, args.board_sim, server, "plain pw")
        check(errors.count("stored in the clear") == 1 and "--configure" in errors,
              f"the plain password was not reported once: {errors!r}")
        check(password_of(requests[0]) == "plain pw", "the plain password was not used")
    finally:
        server.close()
        user.remove()
        shutil.rmtree(reachable, ignore_errors=True)


# ---- what the user reads ----

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HELP_WIDTH = 79
# The limits a setting's description states: "-500 to 9000", "at most 64".
LIMITS = r"-?\d+ to -?\d+|at most \d+"


def help_settings(text):
    """--help's settings table: name -> what it takes, wrapped lines joined."""
    found, name = {}, None
    for line in text.splitlines():
        entry = re.match(r" {8}([a-z-]+) +(.*)$", line)
        if entry:
            name = entry[1]
            found[name] = entry[2]
        elif name and line.startswith(" " * 28):
            found[name] += " " + line.strip()
        else:
            name = None
    return found


def docs_agree(args):
    """--help fits 79 columns and states each setting's limits as the README's table and
    barovane(8) do; the man pages render without a warning."""
    helped = run([args.program, "--help"]).stdout
    wide = [line for line in helped.splitlines() if len(line) > HELP_WIDTH]
    check(wide == [], f"--help lines wider than {HELP_WIDTH} columns: {wide}")
    settings_part, keys_part = helped.split("--set-destination")
    told = help_settings(settings_part)
    readme_text = read_text(os.path.join(SOURCE, "README.md"))
    readme = dict(re.findall(r"^  \| `([a-z-]+)` \| (.*) \|$", readme_text, re.M))
    page_path = os.path.join(SOURCE, "packaging", "linux", "barovane.8")
    page_text = read_text(page_path).replace("\\-", "-")
    section = page_text.split(".SH SETTINGS")[1].split(".SH ")[0]
    page = dict(re.findall(r"^\.TP\n\.B ([a-z-]+)\n(.*?)(?=^\.TP|\Z)", section, re.M | re.S))
    check(len(told) == 19 and set(told) == set(readme) == set(page),
          f"settings: --help {sorted(told)}, README {sorted(readme)}, man page {sorted(page)}")
    # The keys of --set-destination: the same three places.
    keys_told = help_settings(keys_part)
    keys_readme = dict(re.findall(r"^\| `([a-z-]+)` \| (.*) \|$",
                                  readme_text.split("### The keys of --set-destination")[1]
                                  .split("\n#")[0], re.M))
    keys_page = dict(re.findall(r"^\.TP\n\.B ([a-z-]+)\n(.*?)(?=^\.TP|\Z)",
                                page_text.split(".SH WEATHER NETWORKS")[1].split(".SH ")[0],
                                re.M | re.S))
    check(len(keys_told) == 7 and set(keys_told) == set(keys_readme) == set(keys_page),
          f"destination keys: --help {sorted(keys_told)}, README {sorted(keys_readme)}, "
          f"man page {sorted(keys_page)}")
    for takes, texts in ((keys_told, (("README", keys_readme), ("barovane(8)", keys_page))),):
        for name, said in takes.items():
            for where, known in texts:
                missing = [limit for limit in re.findall(LIMITS, said) if limit not in known[name]]
                check(missing == [], f"{name}: {where} does not say {missing} as --help does")
    for name, takes in told.items():
        for where, texts in (("README", readme), ("barovane(8)", page)):
            # "as server-host, or empty": that entry's limits hold too.
            text = texts[name]
            like = re.match(r"as\s+(?:\.BR? )?`?([a-z-]+)", text)
            text += texts[like[1]] if like else ""
            missing = [limit for limit in re.findall(LIMITS, takes) if limit not in text]
            check(missing == [], f"{name}: {where} does not say {missing} as --help does")
    if not shutil.which("man"):
        return
    for source in (page_path, os.path.join(SOURCE, "packaging", "linux", "barovane-report.1")):
        shown = run(["man", "--warnings", "-E", "UTF-8", "-l", source],
                    env=dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80"))
        check(shown.returncode == 0 and shown.stderr == "" and "SEE ALSO" in shown.stdout,
              f"{source}: {shown.returncode} {shown.stderr!r}")


# ---- systemd units ----

# verify looks up the Documentation= man pages with man; a minimal system may have none.
MAN_CHECK = [] if shutil.which("man") else ["--man=no"]

def units_verify(args):
    """systemd-analyze verify accepts the units as built (their programs pointed at the build,
    the man page taken from the build)."""
    analyze = shutil.which("systemd-analyze")
    if not analyze:
        raise Skip("systemd-analyze not installed (package systemd)")
    work = fresh_folder(args.work)
    programs = {"/usr/bin/barovane-report": args.report or "/bin/true",
                "/usr/bin/barovane": args.program}
    units = []
    for path in sorted(glob.glob(os.path.join(args.units, "barovane*.service")) +
                       glob.glob(os.path.join(args.units, "barovane*.path"))):
        if "barovane-report" in os.path.basename(path) and not args.report:
            continue
        text = read_text(path)
        for installed, built in programs.items():
            text = text.replace(installed + " ", built + " ")
        copy = os.path.join(work, os.path.basename(path))
        with open(copy, "w") as f:
            f.write(text)
        units.append(copy)
    check(any(u.endswith("/barovane.service") for u in units), f"no barovane.service in {units}")
    for page in glob.glob(os.path.join(args.units, "*.[18].gz")):
        section = os.path.join(work, "man", "man" + page[-4])
        os.makedirs(section, exist_ok=True)
        shutil.copy(page, section)
    result = subprocess.run([analyze, "verify", *MAN_CHECK, *units], capture_output=True,
                            text=True,
                            env=dict(os.environ, MANPATH=os.path.join(work, "man")), timeout=60)
    check(result.returncode == 0 and result.stderr.strip() == "",
          f"systemd-analyze verify: {result.returncode} {result.stderr!r}")


# ---- the Debian package ----

DEB_FILES = ["/usr/bin/barovane", "/lib/systemd/system/barovane.service",
             "/usr/share/man/man8/barovane.8.gz", "/usr/share/doc/barovane/README.md",
             "/usr/share/doc/barovane/copyright", "/usr/share/doc/barovane/changelog.gz"]
REPORT_FILES = ["/usr/bin/barovane-report", "/lib/systemd/system/barovane-report.path",
                "/lib/systemd/system/barovane-report.service",
                "/usr/share/man/man1/barovane-report.1.gz"]
DATA = "/var/lib/barovane"
WANTS = "/etc/systemd/system/multi-user.target.wants"
# What the package may leave on the system besides its own files, and what purging must restore.
TRACE_ROOTS = ["/etc/systemd", "/var/lib/systemd/deb-systemd-helper-enabled",
               "/var/lib/systemd/deb-systemd-helper-masked", DATA]
DPKG_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def traces():
    """Every file, folder and link (with its target) under TRACE_ROOTS."""
    found = {}
    for root in TRACE_ROOTS:
        if not os.path.lexists(root):
            continue
        found[root] = "dir"
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    found[path] = "-> " + os.readlink(path)
                elif os.path.isdir(path):
                    found[path] = "dir"
                else:
                    found[path] = f"file {os.path.getsize(path)}"
    return found


def dangling_links():
    return sorted(path for path, kind in traces().items()
                  if kind.startswith("-> ") and not os.path.exists(path))


def dpkg(*args):
    """dpkg, waiting while another package tool (apt in a setup run) holds its lock."""
    deadline = time.monotonic() + 300
    while True:
        result = subprocess.run(["dpkg", *args], capture_output=True, text=True, timeout=300,
                                env=DPKG_ENV)
        if result.returncode == 0 or "lock" not in result.stderr or time.monotonic() > deadline:
            return result
        time.sleep(2)


def package_state():
    status = run(["dpkg-query", "-W", "-f=${Status}", "barovane"])
    return status.stdout.split()[-1] if status.returncode == 0 and status.stdout else ""


def bumped_copy(deb, work):
    """The same package as a later version, for an upgrade."""
    tree = os.path.join(work, "bumped")
    shutil.rmtree(tree, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    control = os.path.join(tree, "DEBIAN", "control")
    text = re.sub(r"^Version: (.*)$", r"Version: \1+1", read_text(control), flags=re.M)
    with open(control, "w") as f:
        f.write(text)
    copy = os.path.join(work, "barovane-bumped.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, copy], check=True,
                   capture_output=True)
    return copy


def installed_units(report):
    return ["barovane.service"] + (["barovane-report.path"] if report else [])


def deb_package(args):
    """The package's life: lintian finds nothing; installed, it has its user and data folder and
    enables nothing; `systemctl enable` (no running systemd needed) links the service and the
    history page's watch; the installed program, run without --folder, keeps its files in the
    data folder, never under /usr; an upgrade keeps the settings and the enable state; a removal
    stops and masks the units and keeps the data; purging leaves /etc/systemd, deb-systemd-helper's
    records and /var/lib as they were before the install."""
    need_root("installing a package")
    if shutil.which("dpkg") is None or shutil.which("deb-systemd-helper") is None:
        raise Skip("not a Debian system")
    # One package test at a time on this machine, whichever clone runs it.
    lock = open("/run/lock/barovane-package-test.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    state = package_state()
    if state == "installed":
        raise Skip("barovane is installed on this machine; the test leaves it alone")
    if state == "config-files":
        dpkg("--purge", "barovane")  # what an interrupted run left
    if os.path.lexists(DATA):
        raise Skip(f"{DATA} exists without the package; the test leaves it alone")
    work = fresh_folder(args.work)
    os.chmod(work, 0o755)
    built = run([args.cpack, "-G", "DEB", "-B", work], cwd=args.build)
    check(built.returncode == 0, f"cpack failed: {built.stdout}{built.stderr}")
    debs = glob.glob(os.path.join(work, "barovane_*_amd64.deb"))
    check(len(debs) == 1, f"no barovane_<version>_amd64.deb in {os.listdir(work)}")
    deb = debs[0]
    if shutil.which("lintian"):
        # Nothing but notes, and no hardening tag among them either.
        lint = run(["lintian", "--pedantic", "--display-info", deb], timeout=300)
        found = [line for line in lint.stdout.splitlines()
                 if not line.startswith("I: ") or "hardening" in line]
        check(lint.returncode == 0 and found == [], f"lintian --pedantic: {lint.stdout}{lint.stderr}")
    units = installed_units(args.report)
    before = traces()
    server = CaptureServer()
    try:
        installed = dpkg("-i", deb)
        check(installed.returncode == 0, f"dpkg -i: {installed.stdout}{installed.stderr}")
        listed = run(["dpkg", "-L", "barovane"]).stdout.split()
        for path in DEB_FILES + (REPORT_FILES if args.report else []):
            check(path in listed and os.path.exists(path), f"{path} not installed")
        service = pwd.getpwnam("barovane")
        check("barovane" in grp.getgrnam("dialout").gr_mem, "barovane is not in dialout")
        data = os.stat(DATA)
        check(data.st_uid == service.pw_uid and stat.S_IMODE(data.st_mode) == 0o750,
              f"{DATA} is not the service user's, 0750")
        # Recorded for purging, but not enabled: the station is configured first.
        for unit in units:
            check(os.path.exists(f"/var/lib/systemd/deb-systemd-helper-enabled/{unit}.dsh-also"),
                  f"{unit}: no deb-systemd-helper record after the install")
            check(not os.path.lexists(os.path.join(WANTS, unit)), f"{unit} enabled by the install")
        version = run(["/usr/bin/barovane", "--version"])
        check(version.returncode == 0 and version.stdout.startswith("barovane "),
              f"installed --version: {version}")
        if shutil.which("systemd-analyze"):
            verify = run(["systemd-analyze", "verify", *MAN_CHECK,
                          "/lib/systemd/system/barovane.service"],
                         env=dict(os.environ, SYSTEMD_LOG_LEVEL="warning"))
            check(verify.returncode == 0, f"verify of the installed unit: {verify.stderr}")

        enabled = run(["systemctl", "enable", "barovane"])
        check(enabled.returncode == 0, f"systemctl enable barovane: {enabled.stderr}")
        for unit in units:
            check(os.path.islink(os.path.join(WANTS, unit)), f"{unit} not enabled")

        # The installed program without --folder: as root, it works in the data folder as the
        # service user, takes a reading and uploads it; the report reads that folder's log.
        marker = time.time()
        errors, requests = one_reading("/usr/bin/barovane", DATA, args.board_sim, server,
                                       scratch=work)
        check(len(requests) >= 1 and "Server" not in errors, f"no upload: {errors!r}")
        log = os.stat(os.path.join(DATA, "Barovane.log"))
        check(log.st_uid == service.pw_uid, "the log does not belong to the service user")
        # Another user cannot read the service's folder: told so, with how to name another,
        # rather than running on the default settings.
        for command in (["/usr/bin/barovane"], ["/usr/bin/barovane", "--set", "altitude=1"]):
            refused = run(command, user="nobody", group="nogroup", extra_groups=[], cwd="/")
            check(refused.returncode == 1 and
                  f"cannot use the folder {DATA}: Permission denied" in refused.stderr and
                  "--folder DIR" in refused.stderr,
                  f"{command} as nobody: {refused.returncode} {refused.stderr!r}")
        changed = run(["/usr/bin/barovane", "--set", "altitude=12"])
        check(changed.returncode == 0, f"--set without --folder: {changed}")
        check(prefs_lines(DATA)[1] == "12", "--set without --folder changed another file")
        prefs = os.stat(os.path.join(DATA, "Barovane.prefs"))
        check(prefs.st_uid == service.pw_uid, "the settings do not belong to the service user")
        if args.report:
            report = run(["/usr/bin/barovane-report"])
            page = os.path.join(DATA, "Barovane-history.html")
            check(report.returncode == 0 and os.path.getsize(page) > 0,
                  f"the installed report made no page in {DATA}: {report}")
            helped = run(["/usr/bin/barovane-report", "--help"])
            check(f"{DATA}/Barovane.log" in helped.stdout, f"--help: {helped.stdout}")
        found = run(["find", "/usr", "-xdev", "-newermt", f"@{marker}", "-type", "f"])
        check(found.returncode == 0, f"find: {found.stderr}")
        written = [path for path in found.stdout.split() if "arovane" in path]
        check(written == [], f"written under /usr: {written}")

        # An upgrade keeps the settings, the log and the enable state.
        upgraded = dpkg("-i", bumped_copy(deb, work))
        check(upgraded.returncode == 0, f"upgrade: {upgraded.stdout}{upgraded.stderr}")
        check(read_text(os.path.join(DATA, "Barovane.prefs")).split("\r\n")[1] == "12",
              "the upgrade lost the settings")
        for unit in units:
            check(os.path.islink(os.path.join(WANTS, unit)), f"the upgrade disabled {unit}")

        # A removal keeps the data and the enable state, masking the units it took away.
        removed = dpkg("-r", "barovane")
        check(removed.returncode == 0, f"dpkg -r: {removed.stdout}{removed.stderr}")
        check(not os.path.exists("/usr/bin/barovane"), "the removal left the program")
        check(os.path.exists(os.path.join(DATA, "Barovane.log")), "the removal took the log")
        for unit in units:
            check(os.path.realpath(f"/etc/systemd/system/{unit}") == "/dev/null",
                  f"{unit} not masked after the removal")
    finally:
        server.close()
        purged = dpkg("--purge", "barovane")
    check(purged.returncode == 0, f"dpkg --purge: {purged.stdout}{purged.stderr}")
    check(not os.path.exists("/usr/bin/barovane") and not os.path.exists(DATA),
          "purging left the program or its data folder")
    after = traces()
    left = {path: kind for path, kind in after.items() if before.get(path) != kind}
    gone = {path: kind for path, kind in before.items() if path not in after}
    check(not left and not gone, f"purging left {left}, took {gone}")
    check(dangling_links() == [], f"dangling links: {dangling_links()}")


# What the maintainer scripts ask of systemd when it runs. The install above may happen where
# systemd is not running (a container), so here each script runs in a mount namespace of its own
# that shows a running systemd (/run/systemd/system) and an empty /var/lib, with the commands it
# calls replaced by ones that write down their arguments.
STUBBED = ["deb-systemd-helper", "deb-systemd-invoke", "systemctl", "adduser", "getent", "chown"]
ALL_UNITS = "barovane.service barovane-report.path barovane-report.service"
INSTALL_UNITS = ["barovane.service", "barovane-report.path"]
RESTART_UNITS = "barovane.service barovane-report.path"
RELOAD = "systemctl --system daemon-reload"


def per_unit(*steps):
    return [f"deb-systemd-helper {step} {unit}" for unit in INSTALL_UNITS for step in steps]


# The user and its folder, made when missing: the stand-in getent never finds the user; the
# folder is missing at the first install only.
FIRST_STEPS = ["getent passwd barovane",
               "adduser --system --group --quiet --home /var/lib/barovane --no-create-home "
               "barovane",
               "adduser --quiet barovane dialout", "chown barovane:barovane /var/lib/barovane"]

# (script and arguments, whether an earlier install left deb-systemd-helper's record, calls
# expected in order)
SCRIPT_CASES = [
    (["postinst", "configure", ""], False,
     FIRST_STEPS + per_unit("debian-installed", "update-state") + [RELOAD]),
    (["postinst", "configure", "1.2.0"], True,
     FIRST_STEPS[:-1] +
     per_unit("debian-installed", "unmask", "--quiet was-enabled", "enable", "update-state") +
     [RELOAD, f"deb-systemd-invoke try-restart {RESTART_UNITS}"]),
    (["prerm", "upgrade", "1.2.0+1"], True, []),
    (["prerm", "remove"], True, [f"deb-systemd-invoke stop {ALL_UNITS}"]),
    (["postrm", "remove"], True,
     [RELOAD, "deb-systemd-helper mask " + " ".join(INSTALL_UNITS)]),
    (["postrm", "purge"], True,
     ["deb-systemd-helper purge " + " ".join(INSTALL_UNITS),
      "deb-systemd-helper unmask " + " ".join(INSTALL_UNITS)]),
]


def maintainer_scripts(args):
    """Install, upgrade, remove and purge as the maintainer scripts run them with systemd
    running: the units are recorded, not enabled and not started at the first install; an
    upgrade restarts what runs; a removal stops all units and masks them; purging forgets them
    and removes the data folder."""
    need_root("a mount namespace")
    if not args.report:
        raise Skip("the expected calls name the history page's units too")
    if not shutil.which("unshare"):
        raise Skip("unshare not installed (package util-linux)")
    # A chroot, for one, gives no private mount namespace.
    if run(["unshare", "--mount", "--propagation", "private", "true"]).returncode:
        raise Skip("no private mount namespace here")
    work = fresh_folder(args.work)
    stubs = os.path.join(work, "stubs")
    os.makedirs(stubs)
    calls = os.path.join(work, "calls")
    for name in STUBBED:
        path = os.path.join(stubs, name)
        # getent finds no user, so the first install's steps run each time; deb-systemd-helper's
        # "was it installed, was it enabled" both answer as the case says.
        answer = {"getent": "exit 2\n",
                  "deb-systemd-helper": 'case "$1" in debian-installed|--quiet) '
                                        'exit "$STUB_RECORDED" ;; esac\n'}.get(name, "")
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\necho "{name} $*" >>"{calls}"\n{answer}')
        os.chmod(path, 0o755)
    for (command, recorded, expected) in SCRIPT_CASES:
        if os.path.exists(calls):
            os.remove(calls)
        script = os.path.join(args.units, command[0])
        # The data folder exists, as after an install, except for the first install.
        made = "true" if command[:3] == ["postinst", "configure", ""] else "mkdir /var/lib/barovane"
        inner = ("mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && "
                 f"mount -t tmpfs tmpfs /var/lib && {made} && "
                 f'sh "$@" && ls -A /var/lib >"{work}/var-lib"')
        env = dict(os.environ, PATH=stubs + ":" + os.environ["PATH"],
                   STUB_RECORDED="0" if recorded else "1")
        env.pop("DPKG_ROOT", None)
        result = run(["unshare", "--mount", "--propagation", "private", "sh", "-c", inner, "sh",
                      script, *command[1:]], env=env)
        check(result.returncode == 0, f"{command}: exit {result.returncode} {result.stderr}")
        got = read_text(calls).splitlines() if os.path.exists(calls) else []
        check(got == expected, f"{command}: calls {got}, not {expected}")
        kept = read_text(os.path.join(work, "var-lib")).split()
        check(kept == ([] if command[1] == "purge" else ["barovane"]),
              f"{command}: /var/lib holds {kept}")


def start_failures(args):
    """A service that cannot start one of its threads says which and why, and exits 1, rather
    than run on without readings or without its orderly end. The threads run out through the
    user's process limit; a user of its own (no other process counts against it)."""
    need_root("a process limit for a user of its own")
    uid = 0x7E220000 + os.getpid() % 0x10000
    folder = reachable_folder()
    try:
        # The user runs a copy it can reach (a clone under /root is not).
        program = shutil.copy(args.program, folder)
        os.chown(folder, uid, uid)
        # Threads besides the main one that the limit lets start: first the quit-signal watcher,
        # then the acquisition (no publishers are configured).
        for threads, text in [(0, "barovane: cannot watch for SIGINT and SIGTERM: "),
                              (1, "barovane: cannot start the acquisition thread: ")]:
            limit = threads + 1
            # A sanitizer build's leak check needs a thread of its own at exit, which the limit
            # refuses; the messages are what this case is about.
            asan = os.environ.get("ASAN_OPTIONS", "")
            env = dict(os.environ, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
            done = run([program, "--folder", folder], user=uid, group=uid, extra_groups=[],
                       cwd="/", timeout=30, env=env,
                       preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit)))
            lines = done.stderr.splitlines()
            check(done.returncode == 1, f"{text}: exit 1 (got {done.returncode}: {done.stderr!r})")
            check(lines[-1:] and lines[-1].startswith(text) and
                  lines[-1] == text + "Resource temporarily unavailable",
                  f"the last line names the thread and the reason (got {done.stderr!r})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


CASES = {
    "start-failures": start_failures,
    "cli-usage": cli_usage,
    "cli-set": cli_set,
    "cli-configure": cli_configure,
    "key-two-users": key_two_users,
    "docs-agree": docs_agree,
    "units-verify": units_verify,
    "deb-package": deb_package,
    "maintainer-scripts": maintainer_scripts,
}


def main():
    return run_case(CASES, ("program", "board_sim", "work", "units", "report", "cpack", "build"))


if __name__ == "__main__":
    raise SystemExit(main())
