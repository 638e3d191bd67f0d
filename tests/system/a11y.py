"""The screen reader's side of the test desktop: a private session bus, the
accessibility bus with at-spi2-core's registry, a listener that writes every
event of the program's windows (a11y_listener.py, pyatspi), and Orca itself
speaking through the rig's private speech-dispatcher.

The program joins the bus through QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as it
would on a desktop whose accessibility setting is on.
"""

import json
import os
import re
import subprocess
import threading
import time
import tty

import rig as R
from rig import Failure, read_line, wait_until
from steps import Step

# pyatspi and Orca are Debian's, for the system's Python.
PYTHON = "/usr/bin/python3"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


# Orca 43 refuses to start while any other process of the same user is named
# orca (`pgrep -u UID -x orca`: no session, display or bus is compared), and
# --replace kills every such process. The test's Orca gets a process table of
# its own (a PID namespace with its own /proc): it sees no other Orca of the
# user, so it neither refuses to start nor can it stop one; it is ended with
# the rig (--kill-child when unshare is).
OWN_PROCESS_TABLE = ["unshare", "--pid", "--mount-proc", "--kill-child"] + (
    [] if os.geteuid() == 0 else ["--map-current-user"])


def _line_by_line(path):
    """A terminal whose output is appended to path as it comes: Orca writes its
    debug output through a buffer that a file fills only in 8 KB steps, while
    to a terminal Python writes each line at once. Returns the terminal's name."""
    master, slave = os.openpty()
    tty.setraw(slave)

    def copy():
        with open(path, "ab") as out:
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                out.write(chunk)
                out.flush()
    threading.Thread(target=copy, daemon=True).start()
    return os.ttyname(slave)


def _private_home(env, home):
    """env with the user's folders in home: what the bus's services (dconf,
    where the accessibility launcher keeps the desktop's screen-reader setting
    and Orca its toolkit setting) and Orca write stays the test's."""
    env = dict(env, HOME=home)
    for name, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CACHE_HOME", ".cache")):
        env[name] = os.path.join(home, folder)
    return env


def _session_bus(env, procs):
    """A private session bus; its address."""
    r, w = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                           pass_fds=(w,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    os.close(w)
    procs.append(bus)
    return read_line(r, "the session bus did not start")


class ScreenReaderDesktop:
    def __init__(self, rig):
        self.rig = rig
        self.bus_address = None
        self.events_path = os.path.join(rig.top, "a11y-events.jsonl")
        self.orca_path = os.path.join(rig.top, "orca-debug.txt")
        self.orca = None

    def _env(self):
        env = _private_home(self.rig.x_env(), self.rig.home)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env["XDG_RUNTIME_DIR"] = os.path.join(self.rig.top, "a11y-runtime")
        return env

    def start(self):
        self.start_session_bus()
        self.start_launcher()
        listener_log = open(os.path.join(self.rig.top, "a11y-listener.log"), "wb")
        listener = subprocess.Popen([PYTHON, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "a11y_listener.py"), self.events_path],
                                    env=self._env(), stdout=listener_log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        listener_log.close()
        self.rig.procs.append(listener)
        wait_until("the accessibility listener", lambda: self.events(all_types=True), 15)
        # The program joins this bus: Qt's bridge comes on without a desktop setting.
        self.rig.extra_env.update({"DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                                   "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        R.log("accessibility bus", self.bus_address)

    def start_session_bus(self):
        # The services the bus starts (dconf, where the launcher keeps the
        # desktop's screen-reader setting and Orca its toolkit setting) write
        # under the test's home, never the user's.
        os.makedirs(os.path.join(self.rig.top, "a11y-runtime"), mode=0o700)
        env = _private_home(self.rig.x_env(), self.rig.home)
        env["XDG_RUNTIME_DIR"] = os.path.join(self.rig.top, "a11y-runtime")
        self.bus_address = _session_bus(env, self.rig.procs)
        self.session_bus = self.rig.procs[-1]

    def start_launcher(self):
        """at-spi2-core's accessibility bus launcher with its bus and registry."""
        launcher_log = open(os.path.join(self.rig.top, "at-spi-bus.log"), "ab")
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=self._env(),
                                    stdout=launcher_log, stderr=subprocess.STDOUT, start_new_session=True)
        launcher_log.close()
        self.rig.procs.append(launcher)
        self.launcher = launcher

        def registry_up():
            out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                  "org.a11y.Bus.GetAddress"], env=self._env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=10)
            return out.returncode == 0 and b"unix:" in out.stdout
        wait_until("the accessibility bus", registry_up, 15)

    def start_orca(self):
        env = self._env()
        env["SPEECHD_ADDRESS"] = "unix_socket:" + self.rig.speechd_socket
        env["LANG"] = "C.UTF-8"
        # The rig's BRLTTY, when a scenario has one: Orca drives its display.
        env.update(self.rig.brlapi_env)
        orca_log = open(os.path.join(self.rig.top, "orca.out"), "ab")
        # An Orca started again writes after what the one before said.
        said_before = len(self.orca_said())
        self.orca_started = time.monotonic()
        self.orca = subprocess.Popen(OWN_PROCESS_TABLE + ["orca", "--debug-file=" + _line_by_line(self.orca_path)],
                                     env=env, stdout=orca_log, stderr=subprocess.STDOUT, start_new_session=True)
        orca_log.close()
        self.rig.procs.append(self.orca)

        def speaking():
            if self.orca.poll() is not None:
                with open(os.path.join(self.rig.top, "orca.out"), "rb") as f:
                    raise Failure("Orca ended (%s): %s" % (self.orca.returncode, f.read().decode(errors="replace")))
            return len(self.orca_said()) > said_before
        wait_until("Orca to speak", speaking, 30, interval=0.02)
        self.orca_spoke = time.monotonic()
        R.log("Orca said", self.orca_said())

    # ---- what the bus carried ----

    def events(self, all_types=False):
        try:
            with open(self.events_path, encoding="utf-8") as f:
                rows = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return rows if all_types else [r for r in rows if r["type"] != "listening"]

    def orca_said(self):
        """Every utterance Orca sent to its speech server, in order."""
        try:
            with open(self.orca_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        said = []
        # A record starts with its time; an utterance may run over several lines.
        for record in re.split(r"^(?=\d\d:\d\d:\d\d\.\d+ - )", text, flags=re.M):
            m = (re.match(r"\S+ - SPEECH OUTPUT: '(.*)' ?\{'established'", record, re.S)
                 or re.match(r"\S+ - SPEECH OUTPUT: '(.*)'\s*$", record, re.S))
            if m:
                said.append(" ".join(m.group(1).split()))
        return said


class OtherOrca:
    """An Orca of the same user on a desktop of its own (its own X server,
    session bus and accessibility bus), as a developer's own screen reader or
    a second test run has one: started outside the test Orca's process table."""

    def __init__(self, rig):
        self.rig = rig
        self.top = os.path.join(rig.top, "other-desktop")
        self.debug_path = os.path.join(self.top, "orca-debug.txt")
        self.proc = None

    def start(self):
        runtime, home = os.path.join(self.top, "runtime"), os.path.join(self.top, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(home)
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(w)
        self.rig.procs.append(xvfb)
        number = read_line(r, "the other desktop's Xvfb did not start")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "SPEECHD_ADDRESS", "BRLAPI_HOST")}
        env = _private_home(env, home)
        env.update({"DISPLAY": ":" + number, "XDG_RUNTIME_DIR": runtime, "LANG": "C.UTF-8"})
        env["DBUS_SESSION_BUS_ADDRESS"] = _session_bus(env, self.rig.procs)
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self.rig.procs.append(launcher)
        out = open(os.path.join(self.top, "orca.out"), "wb")
        # Without speech and braille: it reaches none of the test's services.
        self.proc = subprocess.Popen(["orca", "--disable=speech", "--disable=braille",
                                      "--debug-file=" + _line_by_line(self.debug_path)],
                                     env=env, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        out.close()
        self.rig.procs.append(self.proc)

        def started():
            if self.proc.poll() is not None:
                raise Failure("the other Orca ended (%s): %s" % (self.proc.returncode, self.output()))
            with open(self.debug_path, errors="replace") as f:
                # Past its own look for other Orcas.
                return "ORCA: Starting registry" in f.read()
        wait_until("the other Orca to start", started, 30)
        R.log("another Orca of this user", self.proc.pid, "on", env["DISPLAY"])

    def output(self):
        with open(os.path.join(self.top, "orca.out"), "rb") as f:
            return f.read().decode(errors="replace")


def _desktop(s):
    if not hasattr(s, "screen_reader"):
        s.screen_reader = ScreenReaderDesktop(s.rig)
    return s.screen_reader


def _shown(text):
    """A text as a reader gets it: line and paragraph breaks as blanks, blanks folded."""
    return " ".join(text.replace("\u2029", " ").split())


# ---- steps ----

# The program's own voice off: the screen reader speaks instead.
VOICE_OFF = b"[voice]\nvoiceallowed=0\n"
# And its own braille output off: the screen reader drives the display.
VOICE_AND_BRAILLE_OFF = VOICE_OFF + b"[braille]\ndisplay=0\n"


def _new_events(s, pick):
    """Events since the last one a step took, that pick accepts."""
    seen = getattr(s, "a11y_seen", 0)
    rows = _desktop(s).events()
    return [(i, r) for i, r in enumerate(rows) if i >= seen and pick(r)]


def _in_window(r, title):
    return r.get("window", {}).get("name") == title


def screen_reader_bus():
    """The accessibility bus and its registry on the desktop, before the program starts."""
    return Step("a private session bus, the accessibility bus and a listener", lambda s: _desktop(s).start())


def orca():
    """Orca on the desktop, speaking through the rig's speech-dispatcher."""
    return Step("Orca, speaking through the private speech-dispatcher", lambda s: _desktop(s).start_orca())


def other_orca():
    """Another Orca of the same user runs on another desktop before the test's starts."""
    def run(s):
        s.other_orca = OtherOrca(s.rig)
        s.other_orca.start()
    return Step("another Orca of this user, on a desktop of its own", run)


def other_orca_untouched():
    """The other Orca is still the same running process."""
    def run(s):
        proc = s.other_orca.proc
        if proc.poll() is not None:
            raise Failure("the other Orca ended (%s): %s" % (proc.returncode, s.other_orca.output()))
        with open("/proc/%d/stat" % proc.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if state in ("T", "t", "Z"):
            raise Failure("the other Orca is in state %s" % state)
    return Step("the other Orca still runs", run)


def inserted(*lines, window=R.MAIN_TITLE, timeout=10):
    """The next insertions into the screen's text that hold more than blanks
    are these lines, each one insertion of its own."""
    def run(s):
        def pick(r):
            return (r["type"] == "object:text-changed:insert" and _in_window(r, window)
                    and r["source"]["role"] == "text" and _shown(r["data"] or ""))
        def arrived():
            got = _new_events(s, pick)
            return got if len(got) >= len(lines) else None
        try:
            got = wait_until("%d insertions into the screen" % len(lines), arrived, timeout)
        except Failure:
            raise Failure("the screen's insertions were %r; expected %r"
                          % ([_shown(r["data"]) for _, r in _new_events(s, pick)], list(lines)))
        texts = [_shown(r["data"]) for _, r in got[:len(lines)]]
        if texts != list(lines):
            raise Failure("the screen's insertions were %r; expected %r" % (texts, list(lines)))
        s.a11y_seen = got[len(lines) - 1][0] + 1
    return Step("the screen's text gets %s, each as its own insertion" % ", ".join(repr(l) for l in lines), run)


def deleted_at_start(window=R.MAIN_TITLE, timeout=10):
    """A line scrolled off the top: a deletion at offset 0 of the screen's text."""
    def run(s):
        def pick(r):
            return r["type"] == "object:text-changed:delete" and _in_window(r, window) and r["source"]["role"] == "text"
        got = wait_until("a deletion from the screen's text", lambda: _new_events(s, pick), timeout)
        # (The insertions of the same update follow it: this step leaves them to the next.)
        if got[0][1]["detail1"] != 0:
            raise Failure("the first deletion was at offset %d, not at the start" % got[0][1]["detail1"])
    return Step("the line scrolled away is deleted at the start of the screen's text", run)


def focused(role, name, window, description=None, timeout=10):
    """The focus comes to a control of this role and accessible name in the
    window; with description, the window's description is that."""
    def run(s):
        def pick(r):
            return (r["type"] == "object:state-changed:focused" and r["detail1"] == 1 and _in_window(r, window)
                    and r["source"]["role"] == role)
        try:
            got = wait_until("the focus on a %s in %r" % (role, window), lambda: _new_events(s, pick), timeout)
        except Failure:
            raise Failure("no focus on a %s in %r; events since: %s"
                          % (role, window, [(r["type"], r["source"]) for _, r in _new_events(s, lambda r: True)]))
        i, r = got[0]
        if r["source"]["name"] != name:
            raise Failure("the %s in %r is named %r, not %r" % (role, window, r["source"]["name"], name))
        if description is not None and _shown(r["window"]["description"]) != description:
            raise Failure("%r is described as %r, not %r" % (window, r["window"]["description"], description))
        s.a11y_seen = i + 1
    return Step("the focus on the %s %r in %r%s" % (role, name, window, " described as %r" % description
                                                    if description is not None else ""), run)


def caret_on_line(text, window, timeout=10):
    """The caret of the text in the window moves to a line that reads text."""
    def run(s):
        def pick(r):
            return r["type"] == "object:text-caret-moved" and _in_window(r, window)
        def arrived():
            got = _new_events(s, pick)
            return got[-1] if got and _shown(got[-1][1].get("line", "")) == text else None
        try:
            i, _ = wait_until("the caret on the line %r" % text, arrived, timeout)
        except Failure:
            raise Failure("the caret moved to %r; expected the line %r"
                          % ([(r["detail1"], r.get("line")) for _, r in _new_events(s, pick)], text))
        s.a11y_seen = i + 1
    return Step("the caret in %r on the line %r" % (window, text), run)


def orca_says(text, timeout=15):
    """Orca speaks an utterance holding text (after what earlier steps heard)."""
    def run(s):
        def arrived():
            said = _desktop(s).orca_said()
            start = getattr(s, "orca_seen", 0)
            for i in range(start, len(said)):
                if text in said[i]:
                    return i
            return None
        try:
            i = wait_until("Orca to say %r" % text, arrived, timeout)
        except Failure:
            raise Failure("Orca said %r; not %r" % (_desktop(s).orca_said()[getattr(s, "orca_seen", 0):], text))
        s.orca_seen = i + 1
    return Step("Orca says %r" % text, run)


def orca_transcript():
    """Writes everything Orca said to the run log, for the record."""
    def run(s):
        for utterance in _desktop(s).orca_said():
            R.log("  Orca:", repr(utterance))
    return Step("what Orca said, in order", run)


def braille_holds(text, timeout=10):
    """The braille display's line holds text (Orca wrote it through BRLTTY)."""
    def run(s):
        try:
            wait_until("the braille display to hold %r" % text, lambda: text in s.rig.braille.shown()[0], timeout)
        except Failure:
            raise Failure("the braille display shows %r; expected it to hold %r" % (s.rig.braille.shown()[0], text))
        R.log("braille display:", repr(s.rig.braille.shown()[0]))
    return Step("the braille display holds %r" % text, run)


def program_silent():
    """The program's own voice said nothing."""
    def run(s):
        spoken = [r["text"] for r in s.rig.speech_log.spoken()]
        if spoken:
            raise Failure("the program's own voice said %r" % spoken)
    return Step("the program's own voice said nothing", run)

