#!/usr/bin/env python3
"""Tests of the barovane-report program (Linux, or the .exe under Wine through --emulator).

  cli      --help, --version, a wrong option, a missing log, the default files beside the program
  data     the page made from the fixture log: counts, ranges, days, tendency, latest reading
  browser  the page in headless Chromium, driven over the DevTools protocol: no script errors,
           the charts drew, values with their own times, records, summaries, units, zoom by
           mouse and by touch on a phone-sized screen; screenshots of a year's page
  open     (Windows) --open hands the page to the program registered for .html pages
"""
import argparse
import base64
import json
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# What the fixture log holds: 18 readings, 11 unreadable lines, blank lines, 1 September dated
# more than a day from both lines around it, and the repeated autumn hour of 27/10/2024.
READINGS = 18
SKIPPED = 11
OUT_OF_ORDER = 1
# The day table's rows (whole days), newest first: day and readings; all cover part of the day.
DAYS = [["27/10/2024 *", 10], ["26/10/2024 *", 2], ["25/10/2024 *", 1], ["24/10/2024 *", 2],
        ["10/10/2024 *", 2]]
# 27/10/2024: temperature min, max, mean, pressure min, max, mean (hPa).
DAY_27 = [9.0, 10.3, 9.46, 1005.3, 1007.5, 1006.56]
LATEST = "Latest reading 27/10/2024 6:00: 10.3 \u00b0C (dew point 7.9 \u00b0C), 1005.3 hPa, 85.0 %"
TENDENCY = "Pressure tendency over 3 hours: falling slowly (\u22121.2 hPa in 3:00 h)"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


class Program:
    def __init__(self, args):
        self.path = args.program
        self.emulator = args.emulator
        self.hold_file = args.hold_file

    def file_arg(self, path):
        """A path as the program takes it: Wine sees the Linux root as drive Z:."""
        return "Z:" + os.path.abspath(path).replace("/", "\\") if self.emulator else path

    def run(self, arguments, work, program=None, env=None, user=None):
        command = ([self.emulator] if self.emulator else []) + [program or self.path] + arguments
        with tempfile.TemporaryFile(dir=work) as out, tempfile.TemporaryFile(dir=work) as err:
            code = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                  timeout=150, cwd=work, env=env, user=user).returncode
            out.seek(0)
            err.seek(0)
            text = lambda f: f.read().decode("utf-8", "replace").replace("\r\n", "\n")
            return code, text(out), text(err)


def data_block(page):
    match = re.search(r'<script type="application/json" id="history-data">(.*?)</script>', page,
                      re.S)
    return json.loads(match.group(1)) if match else None


def unpack(text):
    """The page's packed numbers: base64 of unsigned LEB128 (signed ones zigzagged)."""
    data = base64.b64decode(text)
    at = 0

    def unsigned():
        nonlocal at
        value, shift = 0, 0
        while True:
            b = data[at]
            at += 1
            value |= (b & 127) << shift
            shift += 7
            if not b & 128:
                return value

    def signed():
        v = unsigned()
        return -(v + 1) // 2 if v & 1 else v // 2

    def byte():
        nonlocal at
        at += 1
        return data[at - 1]

    return (lambda: at < len(data)), byte, unsigned, signed


def raw_readings(data):
    """[(utc minute, t, p, h)] of the readings kept whole."""
    more, _, _, signed = unpack(data["raw"])
    utc, values, readings = 0, [0, 0, 0], []
    while more():
        utc += signed()
        values = [v + signed() for v in values]
        readings.append((utc, *[v / 10 for v in values]))
    return readings


def hour_bins(data):
    """{utc hour: {quantity: (min minute, max minute, min, max)}}, quantities 0..3 = t p h d."""
    more, byte, unsigned, signed = unpack(data["hours"])
    hour, lows, bins = 0, [0, 0, 0, 0], {}
    while more():
        hour += signed()
        present = byte()
        bins[hour] = {}
        for q in range(4):
            if present & (1 << q):
                min_at, max_at = byte(), byte()
                lows[q] += signed()
                bins[hour][q] = (min_at, max_at, lows[q] / 10, (lows[q] + unsigned()) / 10)
    return bins


def make_page(program, args, work, *extra):
    page = os.path.join(work, "history.html")
    code, out, err = program.run(["--log", program.file_arg(args.fixture),
                                  "--out", program.file_arg(page)] + list(extra), work)
    check(code == 0, f"making the page exits 0 (got {code}: {out}{err})")
    return page, out + err


def test_cli(program, args, work):
    code, out, err = program.run(["--help"], work)
    check(code == 0, f"--help exits 0 (got {code})")
    for words in ("--log FILE", "--out FILE", "--open", "Barovane-history.html beside the log"):
        check(words in out + err, f"--help mentions {words!r}")

    code, out, err = program.run(["--version"], work)
    check(code == 0 and f"barovane-report {args.version}" in out + err,
          f"--version names version {args.version} (got {code}: {out}{err})")

    code, out, err = program.run(["--frobnicate"], work)
    expected = "barovane-report: unknown option '--frobnicate' (see --help)\n"
    check(code == 2, f"a wrong option exits 2 (got {code})")
    check((out + err) == expected, f"a wrong option gives one line naming it (got {out + err!r})")
    if not program.emulator:
        check(out == "", "the error goes to standard error")

    test_unreadable_logs(program, work)
    if program.emulator:
        test_console_text(program, work)

    code, out, err = program.run(["--log", program.file_arg(args.fixture), "--out",
                                  program.file_arg(os.path.join(work, "none", "page.html"))], work)
    check(code == 1 and "cannot write the page" in out + err,
          f"an unwritable page exits 1 with a message (got {code}: {out}{err})")

    # A page that would replace the log is refused, however the log is named: the log stays.
    log = os.path.join(work, "kept.log")
    shutil.copy(args.fixture, log)
    before = open(log, "rb").read()
    names = [log, os.path.join(work, ".", "kept.log")]
    hard = os.path.join(work, "hard-link.html")
    os.link(log, hard)
    names.append(hard)
    if not program.emulator:
        symbolic = os.path.join(work, "symbolic-link.html")
        os.symlink(log, symbolic)
        names.append(symbolic)
    for name in names:
        code, out, err = program.run(["--log", program.file_arg(log), "--out", program.file_arg(name)],
                                     work)
        text = out + err
        check(code == 2 and text.count("\n") == 1 and "would replace the log" in text,
              f"--out {name} (the log) exits 2 with one line (got {code}: {text!r})")
        check(open(log, "rb").read() == before, f"--out {name}: the log is untouched")
    check(not os.path.exists(log + ".tmp"), "no temporary file is left beside the log")

    if not program.emulator:
        code, out, err = program.run(["--log", program.file_arg(log), "--out",
                                      os.path.join(work, "zone.html"), "--tz", "Mars/Olympus"], work)
        check(code == 2 and "unknown time zone 'Mars/Olympus'" in err,
              f"an unknown --tz exits 2 naming it (got {code}: {err!r})")

    # Without options: Barovane.log beside the program, the page beside the log.
    beside = os.path.join(work, "installed")
    os.makedirs(beside)
    copy = os.path.join(beside, os.path.basename(program.path))
    shutil.copy2(program.path, copy)
    shutil.copy(args.fixture, os.path.join(beside, "Barovane.log"))
    code, out, err = program.run([], work, program=copy)
    check(code == 0, f"the default run exits 0 (got {code}: {out}{err})")
    check(sorted(os.listdir(beside)) == sorted([os.path.basename(copy), "Barovane.log",
                                                "Barovane-history.html"]),
          f"the default page lands beside the log, no temporary left (got {os.listdir(beside)})")


def held_by_another_program(program, path):
    """Windows: the log held open, shared with nobody, by another program (a sharing violation);
    the holder ends when its standard input closes. Started by wine itself in the emulator's
    prefix (scripts/wine-run gives a program no input and its output only at the end), so that
    one wineserver sees both programs."""
    holder = subprocess.Popen(["wine", program.hold_file, program.file_arg(path)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=wine_env(program))
    line = holder.stdout.readline()  # "held" once it has the file; nothing if it failed
    check(line == "held\n", f"the holder took {path} (got {line!r})")
    return holder


def test_unreadable_logs(program, work):
    """Each way a log cannot be read gives its own reason after the log's name."""
    missing = os.path.join(work, "none", "Barovane.log")
    folder = os.path.join(work, "a-folder.log")
    os.makedirs(folder, exist_ok=True)
    locked = os.path.join(work, "locked.log")
    with open(locked, "w") as f:
        f.write("1/1/2026:0/0:1:2:3\r\n")
    holder, user, spare, runner = None, None, None, None
    if program.emulator:
        cases = [("missing", missing, None), ("a folder", folder, "it is a folder$"),
                 ("held by another program", locked, r"(?i)shar|another process")]
        holder = held_by_another_program(program, locked)
    else:
        cases = [("missing", missing, "No such file or directory$"),
                 ("a folder", folder, "Is a directory$"),
                 ("unreadable", locked, "Permission denied$")]
        os.chmod(locked, 0)
        # root reads any file: the unreadable case runs as a user the file refuses, with a copy
        # of the program in a folder that user can reach (a clone under /root is not).
        if os.geteuid() == 0:
            user = "nobody"
            spare = tempfile.mkdtemp(prefix="barovane-report-test-")
            os.chmod(spare, 0o755)
            runner = shutil.copy(program.path, spare)
            moved = shutil.move(locked, os.path.join(spare, "locked.log"))
            cases[2] = ("unreadable", moved, cases[2][2])
    reasons = []
    try:
        for legend, path, reason in cases:
            as_user = user is not None and legend == "unreadable"
            code, out, err = program.run(["--log", program.file_arg(path)],
                                         spare if as_user else work, user=user if as_user else None,
                                         program=runner if as_user else None)
            start = f"barovane-report: cannot read the log {program.file_arg(path)}: "
            text = (out + err).rstrip("\n")
            check(code == 1 and text.startswith(start) and "\n" not in text,
                  f"a log {legend}: exits 1 with one line naming it (got {code}: {out + err!r})")
            found = text[len(start):] if text.startswith(start) else ""
            reasons.append(found)
            check(found != "" and (reason is None or re.search(reason, found)),
                  f"a log {legend}: the reason {reason!r} (got {found!r})")
    finally:
        if holder:
            holder.stdin.close()
            holder.wait(timeout=60)
        if spare:
            shutil.rmtree(spare, ignore_errors=True)
    check(len(set(reasons)) == len(reasons), f"three cases, three reasons (got {reasons})")
    if program.emulator:
        # The system's text in the user's language (Wine takes it from LANG) arrives as UTF-8.
        code, out, err = program.run(["--log", program.file_arg(missing)], work,
                                     env=dict(os.environ, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8"))
        check(re.search("[\u0400-\u04FF]{3}", out + err) and "\ufffd" not in out + err,
              f"a Russian system's reason comes whole in UTF-8 (got {out + err!r})")


def wine_env(program):
    """Wine of the emulator's prefix, started by the test itself (scripts/wine-run gives a program
    no terminal and its output only at the end)."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(program.emulator)))
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.setdefault("WINEPREFIX", os.path.join(root, "build", "wineprefix"))
    return env


def on_terminal(command, env, timeout=150):
    """Runs command on a pseudo-terminal of its own: Wine gives a program started there a
    console, which it draws on the terminal in UTF-8. The exit code and what the terminal got."""
    master, slave = pty.openpty()
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    os.close(slave)
    got = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            if not select.select([master], [], [], 1)[0]:
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the last program holding the terminal has ended
                break
            if not chunk:
                break
            got += chunk
    finally:
        os.close(master)
        if process.poll() is None:
            process.kill()
    return process.wait(timeout=60), got.decode("utf-8", "replace")


def test_console_text(program, work):
    """Windows: text written to a console arrives whole, also where the console's code page
    holds none of its letters (a console decodes bytes with its OEM code page)."""
    # Polish, Greek and Cyrillic: no code page holds all three.
    folder = os.path.join(work, "\u0141ukasz \u03a9\u03bc\u03ad\u03b3\u03b1 "
                                "\u042e\u043b\u0438\u044f")
    missing = program.file_arg(os.path.join(folder, "Barovane.log"))
    code, text = on_terminal(["wine", program.path, "--log", missing], wine_env(program))
    # The console's cursor and erase sequences, and its line breaks where a line is wider than
    # the console, are the terminal's business.
    shown = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|[\r\n]", "", text)
    check(code == 1 and f"barovane-report: cannot read the log {missing}: " in shown,
          f"a path outside the console's code page comes whole (got {code}: {text!r})")


def test_data(program, args, work):
    # The Linux build reads the fixture in the zone it was logged in; Wine follows its host.
    zone = [] if program.emulator else ["--tz", "Europe/Berlin"]
    page_path, output = make_page(program, args, work, *zone)
    check(f"{SKIPPED} unreadable lines and {OUT_OF_ORDER} line dated out of order skipped" in output,
          f"the skipped lines are reported ({output!r})")
    check(os.listdir(work) == ["history.html"], f"only the page is left (got {os.listdir(work)})")
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    data = data_block(page)
    check(data is not None, "the page holds its data")
    if data is None:
        return
    check([r[0] for r in data["ranges"]] == ["24h", "7d", "30d", "all"], "four ranges")
    check(data["ranges"][data["initial"]][0] == "7d", "the page opens on 7 days")
    check(data["readings"] == READINGS, f"{READINGS} readings (got {data['readings']})")
    raw = raw_readings(data)
    check(len(raw) == READINGS - 1, f"all but the February reading are kept whole (got {len(raw)})")
    check([r[0] for r in raw] == sorted(r[0] for r in raw), "the whole readings ascend in real time")
    if not program.emulator:
        # Berlin: 2:00 and 2:30 of 27/10 happen twice, an hour apart in real time.
        steps = [b[0] - a[0] for a, b in zip(raw[-11:], raw[-10:])]
        check(steps == [60, 60, 30, 30, 30, 30, 30, 60, 60, 60],
              f"the autumn hour in real time, by line order (got {steps})")
    bins = hour_bins(data)
    if not program.emulator:
        check(len(bins) == 16, f"the readings fall into 16 hours (got {len(bins)})")
    check(all(set(b) == {0, 1, 2, 3} for b in bins.values()), "every hour has a dew point")
    days = [[d[0], d[1], d[2]] for d in reversed(data["days"])]
    check([d[2] for d in days] == [n for _, n in DAYS] and all(d[1] == 1 for d in days),
          f"whole days, each marked as covered in part (got {days})")
    day27 = data["days"][-1]
    got = [day27[3], day27[5], day27[7], day27[8], day27[10], day27[12]]
    check(got == DAY_27, f"27/10/2024 figures (got {got})")
    check(len(data["months"]) == 2 and data["months"][0][0] == 2024 * 12 + 1,
          f"months February and October 2024 (got {[m[0] for m in data['months']]})")
    check([y[0:2] for y in data["years"]] == [[2024, READINGS]], f"one year (got {data['years']})")
    for text in (LATEST, TENDENCY):
        check(re.sub("<[^>]+>", "", page).find(text) >= 0, f"the page shows {text!r}")
    check(f'<span id="skipped">{SKIPPED}</span>' in page, "the page shows the skipped count")
    check(not re.search(r"<(script|link|img)[^>]*\b(src|href)=", page), "nothing loads from elsewhere")

    # 0, 1 and 2 readings: a page without errors, a plain sentence where nothing can be drawn.
    for lines, sentence in ((0, "No readings in this log yet."), (1, "Latest reading"), (2, "Latest reading")):
        small = os.path.join(work, f"small{lines}.log")
        with open(small, "w", newline="") as f:
            f.write("".join(f"1/5/2024:12/{m}:10.{m}:1000:50\r\n" for m in range(lines)))
        out_page = os.path.join(work, f"small{lines}.html")
        code, out, err = program.run(["--log", program.file_arg(small), "--out", program.file_arg(out_page)], work)
        check(code == 0 and sentence in open(out_page, encoding="utf-8").read(),
              f"a log of {lines} readings gives a page saying {sentence!r} (got {code}: {out}{err})")
    for name in os.listdir(work):
        if name.startswith("small"):
            os.remove(os.path.join(work, name))


# Injected by the test before the page's own scripts: the page itself carries no test code.
ERROR_COLLECTOR = ("window.__errors = []; window.addEventListener('error', function (e) {"
                   " window.__errors.push(String(e.message || e)); });")
# What the browser test reads off the page.
PROBE = r"""(function () {
  function rows(id) {
    return Array.prototype.map.call(document.querySelectorAll('#' + id + ' tbody tr'), function (r) {
      return Array.prototype.map.call(r.cells, function (c) { return c.textContent; });
    });
  }
  // Pixels of a colour on a chart's canvas: the line really drew.
  function pixels(u, color) {
    var ctx = u.ctx, img = ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data;
    var r = parseInt(color.substr(1, 2), 16), g = parseInt(color.substr(3, 2), 16), b = parseInt(color.substr(5, 2), 16);
    var n = 0;
    for (var i = 0; i < img.length; i += 4)
      if (img[i + 3] > 200 && Math.abs(img[i] - r) + Math.abs(img[i + 1] - g) + Math.abs(img[i + 2] - b) < 60) n++;
    return n;
  }
  var page = window.barovanePage;
  return {
    errors: window.__errors,
    title: document.title,
    heading: document.querySelector('h1').textContent,
    latest: document.getElementById('latest').textContent,
    tendency: document.getElementById('tendency').textContent,
    hint: document.querySelector('.hint').textContent,
    zoomed: page.state.zoomed,
    wholeShown: !document.getElementById('whole-range').hidden,
    charts: page.charts.map(function (u) {
      return {
        series: u.series.slice(1).map(function (s, i) {
          return { label: s.label, pixels: pixels(u, s.stroke()),
                   values: u.data[i + 1].filter(function (v) { return v != null; }).length };
        }),
        scale: [u.scales.x.min, u.scales.x.max],
        legend: Array.prototype.map.call(u.root.querySelectorAll('.u-legend .u-series'), function (e) { return e.textContent; }).slice(1)
      };
    }),
    days: rows('days'), records: rows('records'), months: rows('months'), years: rows('years'),
    pageWidth: document.documentElement.scrollWidth,
    boxes: Array.prototype.map.call(document.querySelectorAll('.scroll'), function (b) {
      return { overflow: getComputedStyle(b).overflowX, inner: b.scrollWidth, outer: b.clientWidth };
    })
  };
})()"""


def fixture_pairs(path):
    """The log's (time text, temperature text) pairs, as the page shows them."""
    pairs = set()
    for line in open(path, encoding="utf-8", errors="replace"):
        match = re.match(r"(\d+)/(\d+)/(\d+):(\d+)/(\d+):(-?[\d.]+):", line)
        if match:
            d, m, y, hh, mm, t = match.groups()
            pairs.add((f"{d}/{m}/{y} {hh}:{int(mm):02d}", f"{float(t):.1f}"))
    return pairs


def chart_box(browser, index):
    return browser.evaluate(f"(function () {{ var r = window.barovanePage.charts[{index}].over"
                            ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")


def mouse(browser, kind, x, y, buttons=0, clicks=0):
    browser.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left" if buttons or clicks else "none",
                                              "buttons": buttons, "clickCount": clicks})


def touch(browser, kind, points):
    browser.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": [{"x": x, "y": y} for x, y in points]})


def check_legend(legend, pairs, where):
    """Each value the legend shows carries its own time: that reading is in the log."""
    for text in legend:
        match = re.search(r"Temperature(-?[\d.]+) \u00b0C at (\S+ \S+)", text)
        if match:
            check((match.group(2), match.group(1)) in pairs,
                  f"{where}: the legend's {match.group(1)} at {match.group(2)} is a reading of the log")
    check(any(" at " in text for text in legend), f"{where}: the legend shows values with times ({legend})")


def test_browser(program, args, work):
    page_path, _ = make_page(program, args, work, "--tz", "Europe/Berlin", "--title", "Hill farm")
    url = "file://" + os.path.abspath(page_path)
    from devtools import Browser
    browser = Browser(args.chromium, work)
    try:
        browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": ERROR_COLLECTOR})
        browser.send("Emulation.setDeviceMetricsOverride", {"width": 1100, "height": 1300,
                                                            "deviceScaleFactor": 1, "mobile": False})
        browser.navigate(url)
        browser.wait_for("document.body.hasAttribute('data-drawn-ms')", "the charts to draw")
        desktop(browser, args, work, url)
        small_logs(browser, program, work)
        phone(browser, args, work, url)
        screenshots(browser, program, args, work)
    finally:
        browser.close()


def desktop(browser, args, work, url):
    state = browser.evaluate(PROBE)
    check(state["errors"] == [], f"no script errors (got {state['errors']})")
    check(state["title"] == "Hill farm" and state["heading"] == "Hill farm", "--title names the page")
    check(state["latest"] == LATEST, f"latest reading (got {state['latest']!r})")
    check(state["tendency"] == TENDENCY, f"tendency (got {state['tendency']!r})")
    labels = [[s["label"] for s in c["series"]] for c in state["charts"]]
    check(labels == [["Temperature", "Dew point"], ["Pressure"], ["Humidity"]],
          f"three charts, dew point with temperature (got {labels})")
    for chart in state["charts"]:
        for series in chart["series"]:
            # The week's 15 readings and the one before it, drawn as a line of many pixels.
            check(series["values"] == 16 and series["pixels"] > 60,
                  f"{series['label']}: 16 points and a drawn line (got {series})")
    days = [[row[0], int(row[-1])] for row in state["days"]]
    check(days == [d for d in DAYS if d[0] != "10/10/2024 *"], f"the week's whole days (got {days})")
    records = {row[0]: row[1:] for row in state["records"]}
    check(records.get("Highest temperature", [""] * 4)[3] == "14.2 \u00b0C26/10/2024 12:00"
          and records.get("Lowest temperature", [""] * 4)[3] == "-2.5 \u00b0C29/2/2024 12:00"
          and records.get("Highest temperature", [""])[0] == "10.3 \u00b0C27/10/2024 6:00",
          f"records with their times (got {records})")
    check(len(records) == 8 and "Lowest dew point" in records, "records of four quantities")
    check([row[0] for row in state["months"]] == ["October 2024", "February 2024"]
          and [row[0] for row in state["years"]] == ["2024"],
          f"month and year summaries (got {state['months']}, {state['years']})")
    check(state["months"][0][1] == "9.0 (27/10)" and state["months"][0][-1] == "17",
          f"a month's minimum with its day and its readings (got {state['months'][0]})")

    pairs = fixture_pairs(args.fixture)
    left, top, width, height = chart_box(browser, 0)
    mouse(browser, "mouseMoved", left + width * 0.97, top + height / 2)
    browser.wait_for("window.barovanePage.charts[0].legend.idxs.some(function (i) { return i != null; })",
                     "the legend to follow the mouse")
    check_legend(browser.evaluate(PROBE)["charts"][0]["legend"], pairs, "mouse")

    # Units: every figure follows the choice, and the browser keeps it.
    browser.evaluate("(function () { var t = document.getElementById('unit-t'), p = document.getElementById('unit-p');"
                     " t.value = 'F'; t.dispatchEvent(new Event('change'));"
                     " p.value = 'inHg'; p.dispatchEvent(new Event('change')); })()")
    fahrenheit = "Latest reading 27/10/2024 6:00: 50.5 \u00b0F (dew point 46.2 \u00b0F), 29.69 inHg, 85.0 %"
    state = browser.evaluate(PROBE)
    check(state["latest"] == fahrenheit, f"°F and inHg (got {state['latest']!r})")
    check("\u22120.04 inHg" in state["tendency"], f"the tendency in inHg (got {state['tendency']!r})")
    check(state["records"][0][4].startswith("57.6 \u00b0F"), f"records in °F (got {state['records'][0]})")
    check("(\u00b0F)" in browser.evaluate("document.getElementById('days').tHead.textContent"), "tables in °F")
    browser.navigate(url)
    browser.wait_for("document.body.hasAttribute('data-drawn-ms')", "the charts to draw again")
    state = browser.evaluate(PROBE)
    check(state["latest"] == fahrenheit, f"the choice of units is remembered (got {state['latest']!r})")
    browser.evaluate("(function () { var t = document.getElementById('unit-t'), p = document.getElementById('unit-p');"
                     " t.value = 'C'; t.dispatchEvent(new Event('change'));"
                     " p.value = 'mmHg'; p.dispatchEvent(new Event('change')); })()")
    check("754.0 mmHg" in browser.evaluate(PROBE)["latest"], "mmHg")
    browser.evaluate("(function () { var p = document.getElementById('unit-p'); p.value = 'hPa';"
                     " p.dispatchEvent(new Event('change')); })()")

    # A mouse drag across the last tenth zooms all three charts; a double-click shows the week.
    whole = browser.evaluate(PROBE)["charts"][0]["scale"]
    left, top, width, height = chart_box(browser, 1)
    y = top + height / 2
    mouse(browser, "mouseMoved", left + width * 0.9, y)
    mouse(browser, "mousePressed", left + width * 0.9, y, buttons=1, clicks=1)
    mouse(browser, "mouseMoved", left + width * 0.95, y, buttons=1)
    mouse(browser, "mouseMoved", left + width * 0.99, y, buttons=1)
    mouse(browser, "mouseReleased", left + width * 0.99, y, clicks=1)
    browser.wait_for("window.barovanePage.state.zoomed", "the drag to zoom")
    state = browser.evaluate(PROBE)
    scales = [c["scale"] for c in state["charts"]]
    check(scales.count(scales[0]) == 3 and scales[0][1] - scales[0][0] < (whole[1] - whole[0]) * 0.2,
          f"the drag zooms all three charts alike (got {scales}, whole {whole})")
    check(state["wholeShown"], "a zoomed view offers the whole range again")
    mouse(browser, "mousePressed", left + width / 2, y, buttons=1, clicks=1)
    mouse(browser, "mouseReleased", left + width / 2, y, clicks=1)
    mouse(browser, "mousePressed", left + width / 2, y, buttons=1, clicks=2)
    mouse(browser, "mouseReleased", left + width / 2, y, clicks=2)
    browser.wait_for("!window.barovanePage.state.zoomed", "the double-click to show the whole week")
    check(browser.evaluate(PROBE)["charts"][0]["scale"] == whole, "the whole week again")
    # A day's row is the whole day in every range.
    week_rows = browser.evaluate(PROBE)["days"]
    browser.evaluate("document.querySelectorAll('#ranges button')[0].click()")
    day_rows = browser.evaluate(PROBE)["days"]
    check(day_rows == week_rows[:len(day_rows)] and len(day_rows) == 2,
          f"the 24-hour table's days equal the week's (got {day_rows})")
    # "All" shows months and years, not a day table.
    browser.evaluate("document.querySelectorAll('#ranges button')[3].click()")
    check(browser.evaluate("document.getElementById('days').parentNode.hidden"), "no day table for All")
    browser.screenshot(os.path.join(work, "fixture-desktop.png"))


def small_logs(browser, program, work):
    """One and two readings: an hour of time axis around them, values a few units around them."""
    for lines in (1, 2):
        log = os.path.join(work, f"small{lines}.log")
        with open(log, "w", newline="") as f:
            f.write("".join(f"1/5/2024:12/{m}:10.{m}:1000:50\r\n" for m in range(lines)))
        page = os.path.join(work, f"small{lines}.html")
        code, _, _ = program.run(["--log", log, "--out", page, "--tz", "UTC"], work)
        browser.navigate("file://" + page)
        browser.wait_for("document.body.hasAttribute('data-drawn-ms')", f"the {lines}-reading page to draw")
        scales = browser.evaluate("window.barovanePage.charts.map(function (u) { return ["
                                  "u.scales.x.min, u.scales.x.max, u.scales.y.min, u.scales.y.max]; })")
        reading = 1714564800  # 1/5/2024 12:00 UTC in seconds
        x_ok = all(s[1] - s[0] >= 3600 and s[0] <= reading <= s[1] for s in scales)
        # The temperature chart holds the dew point (near 0 °C) too.
        y_ok = all(2 <= s[3] - s[2] <= 15 and s[2] < v < s[3] for s, v in zip(scales, (10, 1000, 50)))
        check(code == 0 and browser.evaluate("window.__errors.length") == 0 and x_ok and y_ok,
              f"{lines} reading(s): an hour of time and a few units around the values (got {scales})")


def phone(browser, args, work, url):
    browser.send("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844,
                                                        "deviceScaleFactor": 2, "mobile": True})
    browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    browser.send("Emulation.setEmitTouchEventsForMouse", {"enabled": True, "configuration": "mobile"})
    browser.navigate(url)
    browser.wait_for("document.body.hasAttribute('data-drawn-ms')", "the charts to draw on a phone")
    state = browser.evaluate(PROBE)
    check(state["errors"] == [], f"no script errors on a phone (got {state['errors']})")
    check(state["pageWidth"] <= 390, f"the page does not pan sideways (width {state['pageWidth']})")
    check(all(b["overflow"] == "auto" for b in state["boxes"])
          and any(b["inner"] > b["outer"] for b in state["boxes"]),
          f"wide tables scroll in their own boxes (got {state['boxes']})")
    check(state["hint"].startswith("Tap"), f"the hint speaks of touch (got {state['hint']!r})")
    whole = state["charts"][0]["scale"]
    left, top, width, height = chart_box(browser, 0)
    browser.evaluate("window.scrollTo(0, 0)")
    left, top, width, height = chart_box(browser, 0)
    x, y = left + width * 0.97, top + height / 2
    touch(browser, "touchStart", [(x, y)])
    touch(browser, "touchEnd", [])
    browser.wait_for("window.barovanePage.charts[0].legend.idxs.some(function (i) { return i != null; })",
                     "a tap to show values")
    check_legend(browser.evaluate(PROBE)["charts"][0]["legend"], fixture_pairs(args.fixture), "tap")
    touch(browser, "touchStart", [(left + width * 0.6, y)])
    for fraction in (0.7, 0.8, 0.95):
        touch(browser, "touchMove", [(left + width * fraction, y + 3)])
    touch(browser, "touchEnd", [])
    browser.wait_for("window.barovanePage.state.zoomed", "a swipe to zoom")
    scale = browser.evaluate(PROBE)["charts"][2]["scale"]
    check(scale[1] - scale[0] < (whole[1] - whole[0]) * 0.5, f"a swipe zooms (got {scale}, whole {whole})")
    for _ in range(2):
        touch(browser, "touchStart", [(x, y)])
        touch(browser, "touchEnd", [])
    browser.wait_for("!window.barovanePage.state.zoomed", "a double tap to show the whole range")
    check(browser.evaluate(PROBE)["charts"][0]["scale"] == whole, "the whole range again by touch")
    browser.screenshot(os.path.join(work, "fixture-phone.png"))


def screenshots(browser, program, args, work):
    """The page of a year of five-minute readings on a desktop and on a phone, as the README
    shows it (build/linux/tests/history-*.png)."""
    log = os.path.join(work, "Barovane.log")
    page = os.path.join(work, "year.html")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "year_log.py"), log], check=True)
    # Named as a user would type it beside the log (the program runs in the work folder).
    code, out, err = program.run(["--log", "Barovane.log", "--out", page, "--tz", "Europe/Berlin",
                                  "--title", "Hill farm weather"], work)
    check(code == 0, f"the year's page (got {code}: {out}{err})")
    for name, width, height, scale, mobile in (("desktop", 1100, 1300, 1, False), ("phone", 390, 844, 2, True)):
        browser.send("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})
        browser.send("Emulation.setEmitTouchEventsForMouse", {"enabled": mobile})
        browser.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                            "deviceScaleFactor": scale, "mobile": mobile})
        browser.navigate("file://" + page)
        browser.wait_for("document.body.hasAttribute('data-drawn-ms')", "the year's charts to draw")
        check(browser.evaluate("window.__errors.length") == 0, f"no script errors in the year's page ({name})")
        if not mobile:
            # The whole year, thinned to each column's extremes: every value the legend shows
            # is a reading of the log at the time it names, at several places along the chart.
            browser.evaluate("window.barovanePage.showRange(window.barovanePage.ranges.length - 1)")
            shown = browser.evaluate("window.barovanePage.charts[0].data[0].length")
            check(shown < 105_000 / 2, f"the year's view is thinned (got {shown} points)")
            left, top, width, height = chart_box(browser, 0)
            year_pairs = fixture_pairs(log)
            for at in (0.13, 0.5, 0.87):
                mouse(browser, "mouseMoved", left + width * at, top + height / 2)
                browser.wait_for("window.barovanePage.charts[0].legend.idxs.some(function (i) "
                                 "{ return i != null; })", "the legend to follow the mouse")
                check_legend(browser.evaluate(PROBE)["charts"][0]["legend"], year_pairs,
                             f"the thinned year at {at:.0%} of the chart")
            # Four days seven weeks back: every hour's extremes, each at its own time.
            end = browser.evaluate("window.barovanePage.ranges[0].end")
            start = end - 49 * 1440
            browser.evaluate(f"window.barovanePage.zoomTo({start * 60}, {(start + 4 * 1440) * 60})")
            points = browser.evaluate("window.barovanePage.charts[1].data[1].filter(function (v) { return v != null; }).length")
            check(points >= 4 * 24, f"a zoom seven weeks back shows every hour (got {points} points)")
            browser.evaluate("window.barovanePage.showRange(1)")
        shot = os.path.join(work, f"history-{name}.png")
        # A phone shows its first screen; a desktop the whole page.
        browser.screenshot(shot, whole_page=not mobile)
        for folder in (args.screenshots, os.environ.get("BAROVANE_SCREENSHOTS")):
            if folder:
                shutil.copy(shot, os.path.join(folder, f"history-{name}.png"))


def test_open(program, args, work):
    """A Wine prefix of the test's own where .html pages open with cmd, which writes down the
    file it was given: ShellExecute's choice of program is the system's, as on Windows."""
    env = dict(os.environ, WINEPREFIX=args.wine_prefix)
    opened = os.path.join(work, "opened.txt")
    handler = f"C:\\windows\\system32\\cmd.exe /c echo %1> {program.file_arg(opened)}"
    for key, value in (("HKCR\\.html", "barovanetest.html"),
                       ("HKCR\\barovanetest.html\\shell\\open\\command", handler)):
        code, out, err = program.run(["add", key, "/ve", "/d", value, "/f"], work, program="reg", env=env)
        check(code == 0, f"registering the test's page handler ({out}{err})")
    page = os.path.join(work, "page.html")
    code, out, err = program.run(["--log", program.file_arg(args.fixture), "--out",
                                  program.file_arg(page), "--open"], work, env=env)
    check(code == 0, f"--open exits 0 (got {code}: {out}{err})")
    # The handler runs on its own after the program ends: wait for its file, generously.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and not (os.path.exists(opened) and os.path.getsize(opened) > 0):
        time.sleep(0.1)
    text = open(opened, encoding="latin-1").read().strip() if os.path.exists(opened) else ""
    check(text.strip('"') == program.file_arg(page), f"the page was opened (handler got {text!r})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["cli", "data", "browser", "open"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--hold-file", help="(Windows) a program that holds a file unshared")
    parser.add_argument("--chromium")
    parser.add_argument("--screenshots", help="a folder for the pictures of the year's page")
    parser.add_argument("--wine-prefix")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    program = Program(args)
    {"cli": test_cli, "data": test_data, "browser": test_browser, "open": test_open}[args.case](program, args, args.work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
