#!/usr/bin/env python3
"""Fault tests of the Linux program: each case makes one fault happen around the real program
and checks what must still hold. Usage: faults_test.py CASE [options]."""

import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time
import tty

from e2e_support import (SKIPPED, UPLOAD_TOLERANCE, CaptureServer, Failure, Simulator, Skip,
                         check, compare, fresh_folder, free_port, preferences, read_text,
                         run_case, wait_until)
from programs_test import LinuxProgram

# Reset and identification take about 9 s, each reading about 5 s more; a sanitizer build on a
# machine busy with builds can take several times that.
READINGS_TIMEOUT = 150
# A program that waits (sleeps, blocks in a read) uses next to no CPU.
MOST_CPU_WHILE_WAITING = 0.1
# The program holds a few small buffers; a flood must not grow them.
MOST_RSS_KB = 10 * 1024
QUIT_SECONDS = 1.0


def cpu_seconds(pid):
    """User plus system time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure(f"no VmRSS for process {pid}")


def check_idle(program, seconds, may_end=False):
    """The program uses at most a small share of one CPU over the time given, and is still
    running at its end unless it may end."""
    # Read before the exit status is collected: /proc keeps an ended child until then.
    before = cpu_seconds(program.process.pid)
    time.sleep(seconds)
    used = cpu_seconds(program.process.pid) - before
    check(used <= MOST_CPU_WHILE_WAITING * seconds,
          f"program used {used:.2f} s of CPU in {seconds} s: a busy loop")
    check(may_end or program.process.poll() is None,
          f"program ended (code {program.process.returncode}): {program.stderr()!r}")


def log_lines(path):
    """Lines of a log file, each checked to be whole: five fields, the date and time parts
    numeric, the line ended by CR LF. The readings may be whatever a damaged answer gave."""
    text = read_text(path)
    check(text == "" or text.endswith("\r\n"), f"log ends in a partial line: {text[-80:]!r}")
    lines = text.split("\r\n")[:-1]
    for line in lines:
        fields = line.split(":")
        check(len(fields) == 5 and all(fields), f"log line without five fields: {line!r}")
        parts = fields[0].split("/") + fields[1].split("/")
        check(len(parts) == 5 and all(p.isdigit() for p in parts), f"bad stamp in {line!r}")
        check(all(" " < c < "\x7f" for c in line), f"log line with control bytes: {line!r}")
    return lines


def readout_count(program):
    """Readout lines that the program echoed on its console."""
    return read_text(program.out_path).count("\n")


def with_line(prefs, number, value):
    """The preferences bytes with line `number` (from 1) replaced."""
    lines = prefs.decode("latin-1").split("\r\n")
    lines[number - 1] = value
    return "\r\n".join(lines).encode("latin-1")


# A program copied while another thread starts a process may not run ("text file busy": the
# child holds the copy open for writing until it execs), so threads start processes in turn.
STARTING = threading.Lock()


def started(make, *arguments, **options):
    with STARTING:
        return make(*arguments, **options)


def run_together(cases, run):
    """Runs run(*case) for every case in its own thread; raises the failures of all."""
    failures = []

    def guarded(*case):
        try:
            run(*case)
        except Exception as failure:  # a broken case must fail, not leave its processes behind
            failures.append(f"{case[0]}: {failure}")

    threads = [threading.Thread(target=guarded, args=case) for case in cases]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(not failures, "; ".join(failures))


def board_dies(args):
    """The board dies or closes its line in the middle of an answer: the program does not crash
    or spin, says once that the port failed, and takes readings again, in the same process,
    from a new board at the same link."""
    work = fresh_folder(args.work)

    def killed(sim):
        # The second answer is under way: paced at 300 bit/s it takes over a second.
        wait_until(lambda: len(sim.measures()) >= 2, READINGS_TIMEOUT, "a second measurement")
        time.sleep(0.5)
        sim.process.kill()
        sim.process.wait()
        # As udev removes a by-id link with its device: a link left dangling could meet another
        # test's terminal that reuses the number, and the program would rightly fail on it too.
        os.unlink(sim.link)

    def cut_and_gone(sim):
        wait_until(lambda: sim.process.poll() is not None, READINGS_TIMEOUT, "the board to exit")

    cases = [("killed", (), killed),
             ("cut-and-gone", ("--cut", "20", "--exit-after", "2"), cut_and_gone)]

    def run(name, options, end_board):
        link = os.path.join(work, name, "board-link")
        first = fresh_folder(os.path.join(work, name, "first"))
        sim = started(Simulator, args.board_sim, first, *options, link=link)
        program = second = None
        try:
            program = started(LinuxProgram, args.program, os.path.join(work, name, "program"),
                              preferences(link))
            end_board(sim)
            wait_until(lambda: program.stderr().count(" failed (") == 1, READINGS_TIMEOUT,
                       "the failed port said")
            check_idle(program, 3)
            logged = program.log_lines()
            second = started(Simulator, args.board_sim,
                             fresh_folder(os.path.join(work, name, "second")), link=link)
            wait_until(lambda: program.log_lines() > logged, READINGS_TIMEOUT,
                       "a reading from the new board")
            program.stop()
            check(program.stderr().count(" failed (") == 1, f"{program.stderr()!r}")
            log_lines(program.log_path())
        finally:
            if program:
                program.kill()
            sim.stop()
            if second:
                second.stop()

    run_together(cases, run)


class FloodingBoard:
    """A pseudo-terminal whose board side writes bytes without a 'Z' as fast as it can."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        self.running = True
        noise = bytes(b for b in range(256) if b != ord("Z")) * 16
        threading.Thread(target=self._pump, args=(lambda: os.write(self.master, noise),),
                         daemon=True).start()
        threading.Thread(target=self._pump, args=(lambda: os.read(self.master, 256),),
                         daemon=True).start()

    def _pump(self, step):
        while self.running:
            try:
                step()
            except OSError:
                return

    def stop(self):
        self.running = False
        os.close(self.master)
        os.close(self.slave)


def board_floods(args):
    """A board that sends bytes without a 'Z' (short random answers, or an endless flood):
    readings go on, memory stays bounded, and every log line stays whole."""
    work = fresh_folder(args.work)
    sim = Simulator(args.board_sim, fresh_folder(os.path.join(work, "garbage")), "--garbage")
    flood = FloodingBoard()
    programs = [LinuxProgram(args.program, os.path.join(work, name), preferences(device))
                for name, device in (("garbage-program", sim.device),
                                     ("flood-program", flood.device))]
    try:
        most_rss = 0

        def readings_and_memory():
            nonlocal most_rss
            for program in programs:
                check(program.process.poll() is None, f"program ended: {program.stderr()!r}")
                most_rss = max(most_rss, rss_kb(program.process.pid))
            return all(program.log_lines() >= 3 for program in programs)

        wait_until(readings_and_memory, READINGS_TIMEOUT, "three readings from each board")
        check(args.no_memory_bound or most_rss <= MOST_RSS_KB,
              f"resident memory grew to {most_rss} kB")
        for program in programs:
            program.stop()
            log_lines(program.log_path())
    finally:
        for program in programs:
            program.kill()
        sim.stop()
        flood.stop()


def log_dev_full(args):
    """With the log file on a full device, readings go on: one upload and one readout per
    reading, with the values the board meant, and the log stays where it was."""
    work = fresh_folder(args.work)
    server = CaptureServer()
    sim = Simulator(args.board_sim, work)
    folder = fresh_folder(os.path.join(work, "program"))
    log = os.path.join(folder, "Barovane.log")
    os.symlink("/dev/full", log)
    prefs = preferences(sim.device, upload=1, server="127.0.0.1", server_port=server.port)
    program = LinuxProgram(args.program, folder, prefs)
    try:
        wait_until(lambda: server.count() >= 3 and readout_count(program) >= 3,
                   READINGS_TIMEOUT, "three uploads and three readouts")
        program.stop()
        uploads, readouts, meant = server.count(), readout_count(program), sim.measures()
        # SIGTERM may fall between a reading's upload and its readout, or in a transaction.
        check(abs(uploads - readouts) <= 1, f"{uploads} uploads but {readouts} readouts")
        check(0 <= len(meant) - uploads <= 1, f"{len(meant)} readings but {uploads} uploads")
        compare(server.readings(), meant, UPLOAD_TOLERANCE, "upload")
        check(os.readlink(log) == "/dev/full", "the log symlink was replaced")
    finally:
        program.kill()
        sim.stop()
        server.close()


def log_space_returns(args):
    """Runs the case in a private mount namespace, where a tiny file system can be mounted."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if subprocess.run([*namespace, "true"], check=False, stderr=subprocess.DEVNULL).returncode:
        raise Skip("no private mount namespace here (needs root or user namespaces)")
    command = [sys.executable, os.path.abspath(__file__), "log-space-returns-inside",
               *sys.argv[2:]]
    result = subprocess.run([*namespace, *command], check=False)
    if result.returncode == SKIPPED:
        raise Skip("cannot mount a small tmpfs here")
    check(result.returncode == 0, "the log-space case failed (see above)")


# An old line that is already in the log; the file is filled with such lines to a few bytes
# short of a page, so that the next line fits only in part when no page is free.
OLD_LOG_LINE = b"1/1/2020:0/0:20:1013.2:50\r\n"
TMPFS_PAGE = 4096


def fill_up(folder):
    """Takes every free block of the file system that holds folder; returns the filler's path."""
    path = os.path.join(folder, "filler")
    with open(path, "wb", buffering=0) as f:
        for size in (65536, 4096, 1):
            try:
                while True:
                    f.write(b"\0" * size)
            except OSError:
                pass
    return path


def log_space_returns_inside(args):
    """On a full file system the log keeps only whole lines and the readouts go on; once space
    returns, whole lines follow the old ones again."""
    work = fresh_folder(args.work)
    space = fresh_folder(os.path.join(work, "space"))
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", space],
                             check=False, stderr=subprocess.DEVNULL)
    if mounted.returncode != 0:
        raise Skip("mount of a tmpfs failed")
    old = OLD_LOG_LINE * (TMPFS_PAGE // len(OLD_LOG_LINE))
    target = os.path.join(space, "Barovane.log")
    with open(target, "wb") as f:
        f.write(old)
    filler = fill_up(space)
    sim = Simulator(args.board_sim, work)
    folder = fresh_folder(os.path.join(work, "program"))
    os.symlink(target, os.path.join(folder, "Barovane.log"))
    program = LinuxProgram(args.program, folder, preferences(sim.device))
    try:
        wait_until(lambda: readout_count(program) >= 2, READINGS_TIMEOUT, "two readouts")
        check(read_text(target) == old.decode("latin-1"),
              f"the full log changed: {read_text(target)[len(old):]!r}")
        os.remove(filler)
        wait_until(lambda: len(log_lines(target)) >= len(old) // len(OLD_LOG_LINE) + 2,
                   READINGS_TIMEOUT, "two new log lines")
        program.stop()
        lines = log_lines(target)
        check(read_text(target).startswith(old.decode("latin-1")), "the old lines changed")
        check(len(lines) - len(old) // len(OLD_LOG_LINE) < readout_count(program),
              "readings taken on the full disk were logged after all")
    finally:
        program.kill()
        sim.stop()
        subprocess.run(["umount", space], check=False)


def killed_during_save(args):
    """A save killed at any moment leaves the old or the new complete preferences file, never
    a torn one; a temporary file left behind is removed by the next load."""
    work = fresh_folder(args.work)
    folder = fresh_folder(os.path.join(work, "program"))
    prefs = os.path.join(folder, "Barovane.prefs")
    temporary = prefs + ".tmp"
    # Two sets of different lengths, so that a cut file cannot pass for either.
    sets = [with_line(preferences("/dev/ttyS0", altitude=120, server="a.example"), 9, "15"),
            with_line(preferences("/dev/ttyUSB1", altitude=-7, server="b" * 300), 10, "-3")]
    set_files = []
    for index, content in enumerate(sets):
        set_files.append(os.path.join(work, f"set{index}.prefs"))
        with open(set_files[-1], "wb") as f:
            f.write(content)
    with open(prefs, "wb") as f:
        f.write(sets[0])
    rng = random.Random(9)
    leftovers = 0
    for attempt in range(40):
        saver = subprocess.Popen([args.save_loop, "save", folder, *set_files])
        time.sleep(rng.uniform(0.005, 0.06))
        check(saver.poll() is None, f"save_loop ended early with code {saver.returncode}")
        saver.kill()
        saver.wait()
        with open(prefs, "rb") as f:
            content = f.read()
        check(content in sets, f"kill {attempt + 1}: torn preferences file {content!r}")
        leftovers += os.path.exists(temporary)
        load_and_check(args, folder, content, temporary)
    # A temporary file cut short by a crash, made here in case no kill left one.
    with open(temporary, "wb") as f:
        f.write(sets[1][:100])
    load_and_check(args, folder, content, temporary)
    print(f"40 kills, {leftovers} left a temporary file")


def load_and_check(args, folder, content, temporary):
    """The next load removes a leftover temporary file and reads the file that is in place."""
    loaded = subprocess.run([args.save_loop, "load", folder], capture_output=True, check=False)
    check(loaded.returncode == 0, f"load failed: {loaded.stderr!r}")
    check(loaded.stdout == content, f"load gave {loaded.stdout!r}, the file holds {content!r}")
    check(not os.path.exists(temporary), "the load left the temporary file in place")


class SilentServer:
    """Accepts connections on 127.0.0.1, keeps them open and never reads from them."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.connections.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


def upload_targets(args):
    """An upload target that accepts and never reads, and one that refuses, leave the cycle
    going: log lines keep coming, and each refusal is reported."""
    work = fresh_folder(args.work)
    silent = SilentServer()
    refused_port = free_port()
    sims, programs = [], []
    try:
        for name, port, switches in (("silent", silent.port, ()),
                                     ("refused", refused_port, ("/NOGUI",))):
            sims.append(Simulator(args.board_sim, fresh_folder(os.path.join(work, name))))
            prefs = preferences(sims[-1].device, upload=1, server="127.0.0.1", server_port=port)
            programs.append(LinuxProgram(args.program, os.path.join(work, name, "program"), prefs,
                                         *switches))
        message = f"Error: Server 127.0.0.1:{refused_port} not found."
        wait_until(lambda: all(p.log_lines() >= 3 for p in programs) and
                   len(silent.connections) >= 3 and programs[1].stderr().count(message) >= 3,
                   READINGS_TIMEOUT, "three readings and uploads on each program")
        for program in programs:
            program.stop()
            log_lines(program.log_path())
        logged, reported = programs[1].log_lines(), programs[1].stderr().count(message)
        check(0 <= logged - reported <= 1, f"{logged} readings but {reported} refusals reported")
    finally:
        for program in programs:
            program.kill()
        for sim in sims:
            sim.stop()
        silent.close()


def quit_while_waiting(args):
    """SIGTERM or SIGINT ends the program at once, with code 0, while its thread sleeps in the
    board reset, waits for an answer or pauses between readings."""
    work = fresh_folder(args.work)

    def holds_port(program, sim):
        folder = f"/proc/{program.process.pid}/fd"
        try:
            return any(os.readlink(os.path.join(folder, fd)) == sim.device
                       for fd in os.listdir(folder))
        except OSError:  # the program ended, or a descriptor closed while being read
            return False

    def after_port_open(seconds):
        # The quit signals are watched before the port opens; the reset starts once it is open.
        def wait(sim, program):
            wait_until(lambda: holds_port(program, sim), READINGS_TIMEOUT, "the port open")
            time.sleep(seconds)
        return wait

    def after_entry(entry, seconds):
        def wait(sim, program):
            wait_until(lambda: entry in sim.entries(), READINGS_TIMEOUT, repr(entry))
            time.sleep(seconds)
        return wait

    # name, simulator options, DelayMinutes, how long to wait, signal.
    cases = [
        ("reset", ("--silent",), "0", after_port_open(1.0), signal.SIGTERM),
        ("answer-wait", ("--silent",), "0", after_entry("ignored identify", 2.0), signal.SIGINT),
        # The identity answer ends its 5 s wait; then the 10 minute pause begins.
        ("pause", (), "10", after_entry("identify", 6.5), signal.SIGTERM),
    ]

    def run(name, options, delay, wait, quit_signal):
        sim = started(Simulator, args.board_sim, fresh_folder(os.path.join(work, name)), *options)
        prefs = with_line(preferences(sim.device), 6, delay)
        program = None
        try:
            program = started(LinuxProgram, args.program, os.path.join(work, name, "program"),
                              prefs)
            wait(sim, program)
            check(program.process.poll() is None, "program ended by itself")
            start = time.monotonic()
            program.process.send_signal(quit_signal)
            try:
                code = program.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                raise Failure(f"still running 5 s after {quit_signal.name}")
            took = time.monotonic() - start
            check(code == 0, f"exit code {code}")
            check(took <= QUIT_SECONDS, f"took {took:.2f} s to quit")
        finally:
            if program:
                program.kill()
            sim.stop()

    run_together(cases, run)


CASES = {
    "board-dies": board_dies,
    "board-floods": board_floods,
    "log-dev-full": log_dev_full,
    "log-space-returns": log_space_returns,
    "log-space-returns-inside": log_space_returns_inside,
    "killed-during-save": killed_during_save,
    "upload-targets": upload_targets,
    "quit-while-waiting": quit_while_waiting,
}


def main():
    # Sanitizers keep freed memory aside, so resident size says nothing about a leak there:
    # --no-memory-bound leaves that check out.
    return run_case(CASES, ("program", "board_sim", "save_loop", "work"), ("no_memory_bound",))


if __name__ == "__main__":
    sys.exit(main())
