#!/usr/bin/env python3
"""The Linux program as a service: its command line, the settings commands, the password key
shared between the administrator and the service's user, the systemd units and the Debian
package. Usage: linux_service_test.py CASE [options]."""

import glob
import grp
import os
import pwd
import pty
import re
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


def run(args, stdin_text=None, **kwargs):
    return subprocess.run(args, input=stdin_text, capture_output=True, text=True, timeout=60,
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
    device = os.path.join(work, "adapter")
    open(device, "w").close()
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
    term.expect("'70000': a port number from 1 to 65535 is needed")
    term.send("\n")
    term.expect("Use HTTP proxy (y/n) [n]: ")
    term.send("n\n")
    term.expect("Home Assistant (y/n) [n]: ")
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


def one_reading(program, folder, board_sim, server, password_line="", user=None):
    """Runs the program in folder (as user, if given) with uploads to server until one reading
    is logged and uploaded; returns its stderr and the upload requests."""
    sim = Simulator(board_sim, folder)
    lines = preferences(sim.device, upload=1, server="127.0.0.1",
                        server_port=server.port).decode("latin-1").split("\r\n")
    lines[11] = password_line
    prefs = os.path.join(folder, "Barovane.prefs")
    with open(prefs, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))
    identity = {}
    if user:
        # As the service manager starts it: the user's uid, group and supplementary groups.
        entry = pwd.getpwnam(user)
        os.chown(sim.device, entry.pw_uid, -1)
        os.chown(prefs, entry.pw_uid, entry.pw_gid)
        identity = dict(user=entry.pw_uid, group=entry.pw_gid,
                        extra_groups=os.getgrouplist(user, entry.pw_gid))
    err_path = folder.rstrip("/") + "-stderr.txt"
    with open(err_path, "wb") as err:
        process = subprocess.Popen([program, "--folder", folder], stdout=subprocess.DEVNULL,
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
    man1 = os.path.join(work, "man", "man1")
    os.makedirs(man1)
    shutil.copy(os.path.join(args.units, "barovane.1.gz"), man1)
    result = subprocess.run([analyze, "verify", *MAN_CHECK, *units], capture_output=True,
                            text=True,
                            env=dict(os.environ, MANPATH=os.path.join(work, "man")), timeout=60)
    check(result.returncode == 0 and result.stderr.strip() == "",
          f"systemd-analyze verify: {result.returncode} {result.stderr!r}")


# ---- the Debian package ----

DEB_FILES = ["/usr/bin/barovane", "/lib/systemd/system/barovane.service",
             "/usr/share/man/man1/barovane.1.gz", "/usr/share/doc/barovane/README.md",
             "/usr/share/doc/barovane/copyright", "/usr/share/doc/barovane/changelog.gz"]


def deb_package(args):
    """The .deb passes lintian, installs with its user and data folder, its installed program
    takes one reading as the service user, and purging removes it again."""
    need_root("installing a package")
    if shutil.which("dpkg") is None:
        raise Skip("not a Debian system")
    status = run(["dpkg-query", "-W", "-f=${Status}", "barovane"])
    if "installed" in status.stdout and "not-installed" not in status.stdout:
        raise Skip("barovane is installed on this machine; the test leaves it alone")
    work = fresh_folder(args.work)
    os.chmod(work, 0o755)
    built = run([args.cpack, "-G", "DEB", "-B", work], cwd=args.build)
    check(built.returncode == 0, f"cpack failed: {built.stdout}{built.stderr}")
    debs = glob.glob(os.path.join(work, "barovane_*_amd64.deb"))
    check(len(debs) == 1, f"no barovane_<version>_amd64.deb in {os.listdir(work)}")
    deb = debs[0]
    if shutil.which("lintian"):
        lint = run(["lintian", "--fail-on", "error", deb])
        check(lint.returncode == 0, f"lintian: {lint.stdout}{lint.stderr}")
    server = CaptureServer()
    reachable = None
    installed = run(["dpkg", "-i", deb], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    try:
        check(installed.returncode == 0, f"dpkg -i: {installed.stdout}{installed.stderr}")
        listed = run(["dpkg", "-L", "barovane"]).stdout.split()
        for path in DEB_FILES:
            check(path in listed and os.path.exists(path), f"{path} not installed")
        if args.report:
            for path in ("/usr/bin/barovane-report", "/lib/systemd/system/barovane-report.path",
                         "/lib/systemd/system/barovane-report.service"):
                check(path in listed, f"{path} not installed")
        service = pwd.getpwnam("barovane")
        check("barovane" in grp.getgrnam("dialout").gr_mem, "barovane is not in dialout")
        data = os.stat("/var/lib/barovane")
        check(data.st_uid == service.pw_uid and stat.S_IMODE(data.st_mode) == 0o750,
              "/var/lib/barovane is not the service user's, 0750")
        version = run(["/usr/bin/barovane", "--version"])
        check(version.returncode == 0 and version.stdout.startswith("barovane "),
              f"installed --version: {version}")
        if shutil.which("systemd-analyze"):
            verify = run(["systemd-analyze", "verify", *MAN_CHECK,
                          "/lib/systemd/system/barovane.service"],
                         env=dict(os.environ, SYSTEMD_LOG_LEVEL="warning"))
            check(verify.returncode == 0, f"verify of the installed unit: {verify.stderr}")
        reachable = reachable_folder()
        folder = os.path.join(reachable, "folder")
        os.makedirs(folder, mode=0o750)
        os.chown(folder, service.pw_uid, service.pw_gid)
        errors, requests = one_reading("/usr/bin/barovane", folder, args.board_sim, server,
                                       user="barovane")
        check(len(requests) >= 1 and "Server" not in errors, f"no upload: {errors!r}")
        if args.report:
            # What barovane-report.service runs after each reading, as the service user.
            service_identity = dict(user=service.pw_uid, group=service.pw_gid)
            page = os.path.join(folder, "history.html")
            report = subprocess.run(["/usr/bin/barovane-report", "--log",
                                     os.path.join(folder, "Barovane.log"), "--out", page],
                                    capture_output=True, text=True, timeout=60,
                                    **service_identity)
            check(report.returncode == 0 and os.path.getsize(page) > 0,
                  f"the installed report made no page: {report}")
    finally:
        server.close()
        if reachable:
            shutil.rmtree(reachable, ignore_errors=True)
        purged = run(["dpkg", "--purge", "barovane"])
    check(purged.returncode == 0, f"dpkg --purge: {purged.stdout}{purged.stderr}")
    check(not os.path.exists("/usr/bin/barovane") and not os.path.exists("/var/lib/barovane"),
          "purging left the program or its data folder")


CASES = {
    "cli-usage": cli_usage,
    "cli-set": cli_set,
    "cli-configure": cli_configure,
    "key-two-users": key_two_users,
    "units-verify": units_verify,
    "deb-package": deb_package,
}


def main():
    return run_case(CASES, ("program", "board_sim", "work", "units", "report", "cpack", "build"))


if __name__ == "__main__":
    raise SystemExit(main())
