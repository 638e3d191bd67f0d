"""Steps for the screen reader watch on its own: the probe
(tests/probes/screen_reader_watch_probe.cpp) runs on the test desktop's
session bus and prints every answer with the time it reached its UI thread;
the steps change the desktop as a user's session does (Orca started and
quit, the desktop's screen-reader setting, a bus that stops answering) and
judge the answers and how soon they came."""

import os
import signal
import statistics
import subprocess
import threading
import time

import rig as R
from a11y import _desktop
from rig import Failure, wait_until
from steps import Step


class Probe:
    def __init__(self, rig, env, name):
        path = os.environ.get("TAV_WATCH_PROBE")
        if not path:
            raise Failure("TAV_WATCH_PROBE names no probe (tests/system.cmake sets it)")
        self.name = name
        self.answers = []  # {"t", "runs", "desktop", "enabled", "readers", "first"}
        self.started = None
        self.lock = threading.Lock()
        err = open(os.path.join(rig.top, name + ".err"), "wb")
        self.launched = time.monotonic()
        self.proc = subprocess.Popen([path], env=env, stdout=subprocess.PIPE, stderr=err, start_new_session=True)
        err.close()
        rig.procs.append(self.proc)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            words = raw.decode(errors="replace").split()
            if len(words) < 2:
                continue
            t = float(words[0])
            if words[1] == "started":
                self.started = t
                continue
            fields = dict(w.split("=", 1) for w in words[2:] if "=" in w)
            row = {"t": t, "runs": words[1] == "yes", "desktop": fields.get("desktop") == "1",
                   "enabled": fields.get("enabled") == "1", "readers": int(fields.get("readers", "0")),
                   "first": float(fields["first"]) if "first" in fields else None}
            with self.lock:
                self.answers.append(row)
            R.log("%s: %s" % (self.name, raw.decode(errors="replace").strip()))

    def rows(self):
        with self.lock:
            return list(self.answers)


def _probe(s, name="watch"):
    return s.probes[name]


def watch(name="watch"):
    """The probe starts on the desktop's session bus, as the program would."""
    def run(s):
        if not hasattr(s, "probes"):
            s.probes = {}
            s.latencies = {}
        s.probes[name] = Probe(s.rig, _desktop(s)._env(), name)
    return Step("the screen reader watch %r starts on the session bus" % name, run)


def first_answer(runs, within=1.0, name="watch", measure="start-up to the first answer (ms)"):
    """The watch's first answer; within: seconds from its start (on a loaded
    machine the start-up cost is logged, the bound only catches a wait for a
    bus that does not answer)."""
    def run(s):
        p = _probe(s, name)
        wait_until("the watch's first answer", p.rows, 10)
        row = p.rows()[0]
        R.log("first answer after %.1f ms: %s" % (row["first"], "yes" if row["runs"] else "no"))
        s.latencies.setdefault(measure, []).append(row["first"])
        if row["runs"] != runs:
            raise Failure("the watch's first answer is %r, not %r: %r" % (row["runs"], runs, row))
        if row["first"] > within * 1000 * R.SLOW:
            raise Failure("the first answer took %.0f ms" % row["first"])
        s.watch_seen = {name: 1}
    return Step("the watch's first answer is %s within %.1f s" % ("yes" if runs else "no", within), run)


def watch_answers(runs, within=1.0, measure=None, name="watch", **facts):
    """The watch answers runs (with these facts: desktop, enabled, readers)
    within `within` seconds of the moment the last action was taken; measure
    names the figure the delay is logged under."""
    def run(s):
        p = _probe(s, name)
        seen = s.watch_seen.get(name, 0)

        def matches(row):
            return row["runs"] == runs and all(row[k] == v for k, v in facts.items())

        def arrived():
            rows = p.rows()
            for i in range(seen, len(rows)):
                if matches(rows[i]):
                    return i
            return None
        try:
            i = wait_until("the watch to answer %s" % runs, arrived, within + 10)
        except Failure:
            raise Failure("the watch answered %r since; expected %s %r" % (p.rows()[seen:], runs, facts))
        row = p.rows()[i]
        delay = row["t"] - s.action_at
        R.log("answer %s %.0f ms after %s" % ("yes" if runs else "no", delay * 1000, s.action))
        if measure:
            s.latencies.setdefault(measure, []).append(delay * 1000)
        if delay > within * R.SLOW:
            raise Failure("the watch answered %s %.0f ms after %s; expected within %.0f ms"
                          % (runs, delay * 1000, s.action, within * 1000))
        s.watch_seen[name] = i + 1
    return Step("the watch answers %s%s within %.1f s" % (
        "yes" if runs else "no", " (%s)" % ", ".join("%s=%s" % kv for kv in facts.items()) if facts else "", within),
        run)


def still(runs, seconds=1.5, name="watch"):
    """The watch says nothing else for a while (its last answer stands)."""
    def run(s):
        p = _probe(s, name)
        time.sleep(seconds * R.SLOW)
        rows = p.rows()
        changed = [r for r in rows[s.watch_seen.get(name, 0):] if r["runs"] != runs]
        if changed or not rows or rows[-1]["runs"] != runs:
            raise Failure("the watch changed its answer: %r" % rows[s.watch_seen.get(name, 0):])
    return Step("the watch still answers %s after %.1f s" % ("yes" if runs else "no", seconds), run)


def _acted(s, what, at=None):
    s.action = what
    s.action_at = time.monotonic() if at is None else at


def orca_started():
    """Orca starts (in a process table of its own, as a11y.orca() runs it).
    The moment counted from is when it first speaks: what Orca does before
    that (Python starting, its settings) is Orca's own start-up; the delay
    from its start is logged too."""
    def run(s):
        d = _desktop(s)
        d.start_orca()
        _acted(s, "Orca's first speech", d.orca_spoke)
        s.orca_launched = d.orca_started
    return Step("Orca starts and speaks", run)


def answered_before_orca_spoke(name="watch"):
    """Logs when the last answer came, from Orca's start."""
    def run(s):
        row = _probe(s, name).rows()[s.watch_seen[name] - 1]
        from_start = (row["t"] - s.orca_launched) * 1000
        R.log("yes %.0f ms after Orca was started, %.0f ms %s it first spoke" % (
            from_start, abs(row["t"] - s.action_at) * 1000, "before" if row["t"] < s.action_at else "after"))
        s.latencies.setdefault("Orca started to yes (ms)", []).append(from_start)
    return Step("when the answer came, from Orca's start", run)


def _children(pid):
    """The children of every thread of the process (a thread that forks is the child's parent)."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(x) for x in f.read().split()]
        except OSError:
            pass
    return found


def orca_quits():
    """Orca ends as a crash or the session's end ends it (SIGKILL to Orca
    itself, inside its process table). Orca 43 takes SIGTERM only when its
    Python code next runs (its main loop holds the interpreter), so a
    graceful quit would come at an unknown moment; its connections close at
    its end either way. Counted from its end."""
    def run(s):
        d = _desktop(s)
        orcas = _children(d.orca.pid)
        if not orcas:
            raise Failure("Orca's process is not found under %d" % d.orca.pid)
        _acted(s, "Orca's end")
        os.kill(orcas[0], signal.SIGKILL)
        # Its process table's keeper ends with it.
        d.orca.wait(10 * R.SLOW)
    return Step("Orca ends", run)


def status(prop, value):
    """The desktop sets the launcher's org.a11y.Status property (a GNOME
    desktop sets ScreenReaderEnabled from its screen-reader switch)."""
    def run(s):
        _acted(s, "%s set %s" % (prop, value))
        out = subprocess.run(["busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                              prop, "b", "true" if value else "false"], env=_desktop(s)._env(),
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
        if out.returncode != 0:
            raise Failure("busctl set-property %s: %s" % (prop, out.stdout.decode(errors="replace")))
    return Step("the desktop sets %s to %s" % (prop, value), run)


def _bus_daemon(s, which):
    d = _desktop(s)
    if which == "session":
        return d.session_bus.pid
    # The accessibility bus is the launcher's child.
    children = _children(d.launcher.pid)
    if not children:
        raise Failure("the accessibility bus's daemon is not found under the launcher %d" % d.launcher.pid)
    return children[0]


def bus_stops(which):
    """The bus's daemon stops answering (SIGSTOP): a hung bus."""
    def run(s):
        pid = _bus_daemon(s, which)
        if not hasattr(s, "stopped"):
            s.stopped = {}
        s.stopped[which] = pid
        _acted(s, "the %s bus stopped" % which)
        os.kill(pid, signal.SIGSTOP)
    return Step("the %s bus stops answering" % which, run)


def bus_continues(which):
    def run(s):
        _acted(s, "the %s bus answering again" % which)
        os.kill(s.stopped.pop(which), signal.SIGCONT)
    return Step("the %s bus answers again" % which, run)


def launcher_starts():
    """The accessibility bus launcher comes after the program (a session
    still starting up)."""
    def run(s):
        _acted(s, "the launcher's start")
        _desktop(s).start_launcher()
    return Step("the accessibility bus launcher starts", run)


def launcher_ends():
    def run(s):
        d = _desktop(s)
        _acted(s, "the launcher's end")
        os.killpg(d.launcher.pid, signal.SIGTERM)
        d.launcher.wait(10)
    return Step("the accessibility bus launcher ends", run)


def no_launcher_started():
    """Asking the launcher did not start one (the watch never auto-starts a service)."""
    def run(s):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                             env=_desktop(s)._env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)
        if b"boolean false" not in out.stdout:
            raise Failure("org.a11y.Bus has an owner: %s" % out.stdout.decode(errors="replace"))
    return Step("no accessibility bus launcher was started by the watch", run)


def session_bus_only():
    return Step("a private session bus, without the accessibility bus", lambda s: _desktop(s).start_session_bus())


def figures():
    """Every measured delay, with its median, in the run log."""
    def run(s):
        for what, values in s.latencies.items():
            R.log("FIGURE %s: median %.0f of %s" % (what, statistics.median(values),
                                                   ", ".join("%.0f" % v for v in values)))
    return Step("the measured figures", run)
