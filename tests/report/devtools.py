"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe (no websocket
library needed): commands on the browser's file descriptor 3, answers and events on 4, each
message JSON ended by a NUL byte."""
import base64
import fcntl
import json
import os
import queue
import subprocess
import tempfile
import threading
import time

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--remote-debugging-pipe"]
# A generous limit for anything the page is waited on for; a busy build machine is slow.
WAIT_SECONDS = 90


class Browser:
    def __init__(self, chromium, work):
        to_browser, self._write = os.pipe()
        self._read, from_browser = os.pipe()

        def descriptors():
            # Out of the way first: either pipe end may itself be 3 or 4.
            high_in = fcntl.fcntl(to_browser, fcntl.F_DUPFD, 10)
            high_out = fcntl.fcntl(from_browser, fcntl.F_DUPFD, 10)
            os.dup2(high_in, 3)
            os.dup2(high_out, 4)

        profile = tempfile.mkdtemp(dir=work, prefix="profile-")
        self._process = subprocess.Popen(
            [chromium] + FLAGS + ["--user-data-dir=" + profile, "about:blank"],
            preexec_fn=descriptors, close_fds=False, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self._next_id = 0
        self._answers = {}
        self._events = queue.Queue()
        self._lock = threading.Condition()
        threading.Thread(target=self._reader, daemon=True).start()
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self._session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page.enable", "Runtime.enable"):
            self.send(domain)

    def _reader(self):
        buffer = b""
        while True:
            chunk = os.read(self._read, 65536)
            if not chunk:
                with self._lock:
                    self._lock.notify_all()
                return
            buffer += chunk
            while b"\0" in buffer:
                message, buffer = buffer.split(b"\0", 1)
                data = json.loads(message)
                with self._lock:
                    if "id" in data:
                        self._answers[data["id"]] = data
                        self._lock.notify_all()
                    else:
                        self._events.put(data)

    def call(self, method, params=None, session=None):
        with self._lock:
            self._next_id += 1
            number = self._next_id
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._write, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + WAIT_SECONDS
        with self._lock:
            while number not in self._answers:
                if time.monotonic() > deadline or self._process.poll() is not None:
                    raise RuntimeError(f"no answer to {method}")
                self._lock.wait(1)
            answer = self._answers.pop(number)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer.get("result", {})

    def send(self, method, params=None):
        """A command to the page's session."""
        return self.call(method, params, self._session)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression[:80]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what):
        """Polls the page until expression is true; a generous limit, never a fixed pause."""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return True
            time.sleep(0.05)
        raise RuntimeError("timed out waiting for " + what)

    def navigate(self, url):
        self.evaluate("window.__navigated = false")
        self.send("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete' && window.__navigated === undefined",
                      "the page to load")

    def screenshot(self, path, whole_page=True):
        """The whole page, or what the screen shows."""
        metrics = self.send("Page.getLayoutMetrics")
        size = metrics["cssContentSize"] if whole_page else metrics["cssVisualViewport"]
        size = {"width": size.get("width", size.get("clientWidth")),
                "height": size.get("height", size.get("clientHeight"))}
        clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        data = self.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True,
                                                    "clip": clip})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self._process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
