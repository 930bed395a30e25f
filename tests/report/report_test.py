#!/usr/bin/env python3
"""Tests of the barovane-report program (Linux, or the .exe under Wine through --emulator).

  cli      --help, --version, a wrong option, a missing log, the default files beside the program
  data     the page made from the fixture log: counts, ranges, days, tendency, latest reading
  browser  the page in headless Chromium: no script errors, the charts drew, the numbers show
  open     (Windows) --open hands the page to the program registered for .html pages
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# What the fixture log holds (19 readings, 11 unreadable lines, blank lines, a repeated hour).
READINGS = 19
SKIPPED = 11
RANGE_COUNTS = {"24h": 12, "7d": 15, "30d": 17, "all": 19}
# Chart points: the readings, and a break (null) in each pause of more than 5 usual steps.
RANGE_POINTS = {"24h": 12, "7d": 15, "30d": 18, "all": 22}
RANGE_DAYS = {"24h": 2, "7d": 4, "30d": 5, "all": 7}
# The 7-day table, newest day first: day, t min/max/mean, p min/max/mean, h min/max/mean, count.
DAYS_7D = [
    ["27/10/2024", "9.0", "10.3", "9.5", "1005.3", "1007.5", "1006.6", "80.0", "88.0", "84.1", "10"],
    ["26/10/2024", "10.2", "14.2", "12.2", "1007.8", "1008.4", "1008.1", "66.0", "78.0", "72.0", "2"],
    ["25/10/2024", "12.0", "12.0", "12.0", "1009.0", "1009.0", "1009.0", "70.0", "70.0", "70.0", "1"],
    ["24/10/2024", "11.0", "13.4", "12.2", "1011.6", "1012.0", "1011.8", "62.0", "65.0", "63.5", "2"],
]
LATEST = "Latest reading 27/10/2024 6:00: 10.3 \u00b0C, 1005.3 hPa, 85.0 %"
TENDENCY = "Pressure tendency over 3 hours: falling slowly (\u22121.2 hPa in 3:00 h)"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars", "--window-size=1100,1300"]
# Virtual time: the page's timers run as soon as the page is idle, so this is no wait on luck.
VIRTUAL_TIME_MS = "20000"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


class Program:
    def __init__(self, args):
        self.path = args.program
        self.emulator = args.emulator

    def file_arg(self, path):
        """A path as the program takes it: Wine sees the Linux root as drive Z:."""
        return "Z:" + os.path.abspath(path).replace("/", "\\") if self.emulator else path

    def run(self, arguments, work, program=None, env=None):
        command = ([self.emulator] if self.emulator else []) + [program or self.path] + arguments
        with tempfile.TemporaryFile(dir=work) as out, tempfile.TemporaryFile(dir=work) as err:
            code = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                  timeout=150, cwd=work, env=env).returncode
            out.seek(0)
            err.seek(0)
            text = lambda f: f.read().decode("utf-8", "replace").replace("\r\n", "\n")
            return code, text(out), text(err)


def data_block(page):
    match = re.search(r'<script type="application/json" id="history-data">(.*?)</script>', page,
                      re.S)
    return json.loads(match.group(1)) if match else None


def make_page(program, args, work):
    page = os.path.join(work, "history.html")
    code, out, err = program.run(["--log", program.file_arg(args.fixture),
                                  "--out", program.file_arg(page)], work)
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

    missing = os.path.join(work, "none", "Barovane.log")
    code, out, err = program.run(["--log", program.file_arg(missing)], work)
    check(code == 1 and "cannot read the log" in out + err,
          f"a missing log exits 1 with a message (got {code}: {out}{err})")

    code, out, err = program.run(["--log", program.file_arg(args.fixture), "--out",
                                  program.file_arg(os.path.join(work, "none", "page.html"))], work)
    check(code == 1 and "cannot write the page" in out + err,
          f"an unwritable page exits 1 with a message (got {code}: {out}{err})")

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


def test_data(program, args, work):
    page_path, output = make_page(program, args, work)
    check(f"{SKIPPED} unreadable lines skipped" in output, f"the skipped lines are reported ({output!r})")
    check(os.listdir(work) == ["history.html"], f"only the page is left (got {os.listdir(work)})")
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    data = data_block(page)
    check(data is not None, "the page holds its data")
    if data is None:
        return
    check([r["key"] for r in data["ranges"]] == ["24h", "7d", "30d", "all"], "four ranges")
    check(data["ranges"][data["initial"]]["key"] == "7d", "the page opens on 7 days")
    for r in data["ranges"]:
        key = r["key"]
        values = [v for v in r["t"] if v is not None]
        check(r["count"] == RANGE_COUNTS[key] and len(values) == RANGE_COUNTS[key]
              and len(r["x"]) == RANGE_POINTS[key],
              f"range {key} holds {RANGE_COUNTS[key]} readings in {RANGE_POINTS[key]} points"
              f" (got {r['count']}, {len(values)} values, {len(r['x'])} points)")
        check(all(len(r[q]) == len(r["x"]) for q in "tph"), f"range {key}: one value per time")
        check(r["x"] == sorted(r["x"]), f"range {key}: chart times ascend")
        check(len(r["days"]) == RANGE_DAYS[key], f"range {key} spans {RANGE_DAYS[key]} days")
    week = data["ranges"][1]["days"]
    got = [[f"{v:.1f}" for v in d[1:10]] + [str(d[10])] for d in reversed(week)]
    check(got == [row[1:] for row in DAYS_7D], f"7-day figures (got {got})")
    for text in (LATEST, TENDENCY):
        check(re.sub("<[^>]+>", "", page).find(text) >= 0, f"the page shows {text!r}")
    check(f'<span id="skipped">{SKIPPED}</span>' in page, "the page shows the skipped count")
    check(not re.search(r"<(script|link|img)[^>]*\b(src|href)=", page), "nothing loads from elsewhere")


def chromium(args, work, *extra):
    profile = tempfile.mkdtemp(dir=work, prefix="profile-")
    command = [args.chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile,
                                                  "--virtual-time-budget=" + VIRTUAL_TIME_MS] + list(extra)
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, timeout=150)
    return result.returncode, result.stdout.decode("utf-8", "replace")


def test_browser(program, args, work):
    page_path, _ = make_page(program, args, work)
    url = "file://" + os.path.abspath(page_path)
    code, dom = chromium(args, work, "--dump-dom", url + "#selftest")
    match = re.search(r'<pre id="selftest">(.*?)</pre>', dom, re.S)
    check(code == 0 and match is not None, f"Chromium ran the page's self-test (exit {code})")
    if match is None:
        print(dom[-2000:])
        return
    result = json.loads(match.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"))
    print("self-test:", json.dumps(result, ensure_ascii=False))
    check(result.get("done") is True, "the self-test finished")
    check(result.get("errors") == [], f"no script errors (got {result.get('errors')})")
    check(result.get("initial") == "7d", "the page opens on 7 days")
    for chart in result.get("charts", []):
        check(chart["points"] == RANGE_COUNTS["7d"], f"{chart['title']}: {RANGE_COUNTS['7d']} points drawn")
        # A line across 1000 px leaves well over a few hundred pixels of its colour.
        check(chart["linePixels"] > 300, f"{chart['title']}: the line drew ({chart['linePixels']} pixels)")
    check(len(result.get("charts", [])) == 3, "three charts")
    for key, count in RANGE_POINTS.items():
        got = result.get("ranges", {}).get(key, {})
        check(got.get("points") == count and got.get("days") == RANGE_DAYS[key],
              f"range {key}: {count} points, {RANGE_DAYS[key]} days (got {got})")
    check(result.get("days") == DAYS_7D, f"the day table shows the fixture's figures (got {result.get('days')})")
    zoom = result.get("zoom", {})
    check(zoom.get("level") == "24h" and zoom.get("points") == RANGE_COUNTS["24h"],
          f"a drag across the last hours draws the full-detail range (got {zoom})")
    # The selection snaps to whole pixels, so the span is near the one computed from the drag.
    lo, hi = zoom.get("expected", [0, 0])
    scales = zoom.get("scales", [])
    slack = (hi - lo) * 0.02
    check(hi - lo > 3600 and len(scales) == 3 and scales.count(scales[0]) == 3
          and abs(scales[0][0] - lo) < slack and abs(scales[0][1] - hi) < slack,
          f"the drag zooms all three charts to the span dragged (got {zoom})")
    reset = result.get("reset", {})
    with open(page_path, encoding="utf-8") as f:
        week = data_block(f.read())["ranges"][1]["x"]
    check(reset.get("level") == "7d" and reset.get("scales") == [[week[0] * 60, week[-1] * 60]] * 3,
          f"a double-click shows the whole 7 days again (got {reset})")
    check(result.get("latest") == LATEST, f"latest reading (got {result.get('latest')!r})")
    check(result.get("tendency") == TENDENCY, f"tendency (got {result.get('tendency')!r})")
    check(result.get("skipped") == str(SKIPPED), "skipped count")

    shot = os.path.join(work, "history-report.png")
    code, _ = chromium(args, work, "--screenshot=" + shot, url)
    check(code == 0 and os.path.getsize(shot) > 20000 if os.path.exists(shot) else False,
          "Chromium took a screenshot")
    if os.path.exists(shot):
        if args.screenshot:
            shutil.copy(shot, args.screenshot)
        folder = os.environ.get("BAROVANE_SCREENSHOTS")
        if folder:
            shutil.copy(shot, os.path.join(folder, "history-report.png"))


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
    parser.add_argument("--chromium")
    parser.add_argument("--screenshot")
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
