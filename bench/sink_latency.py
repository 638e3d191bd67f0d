#!/usr/bin/python3
"""What the user hears, measured at the sound server: from a key event to the
first speech sample at the PulseAudio null sink, and from a stop key to the
last sample, for the program's in-process voice and its system voice, with
the espeak-ng command line and spd-say measured in the same loop as peers;
then the idle CPU of the program and the sound server's extra CPU.

Runs on the system tests' rig (tests/system/rig.py): Xvfb with openbox, a
private PulseAudio and speech-dispatcher, the null sink's monitor recorded
with parec in 10 ms blocks. Keys go through XTest directly (ctypes), so the
key time is taken when the event is sent, not when a helper process starts.
A key is held down for --hold seconds (80 ms, as a person holds it) and its
figure counts from the event the program speaks on: the virtual screen's
release, a typed letter's or Backspace's press. With --hold 0 press and
release go together and the figure counts from the press, the press's
handling then included in the review's figures.

    /usr/bin/python3 bench/sink_latency.py --tavela build/src/tavela --data build/data
    ... --keys 40 --idle 30

With --every-key it types instead every key of the Czech key-text file
(czech.tky: letters, digits, punctuation, capitals, the Czech letters) into
the input dialog, running (0.3 s after the last sound), after 1.5 s, at rest
(2.5 s) and after 30 s, then reads the virtual screen's lines, and prints a
table per key and the totals, apart for the texts that open with a plosive
("ká", "pé", "té", "bé", "dé", "cé"...) and the rest:

    /usr/bin/python3 bench/sink_latency.py --every-key

The monitor is recorded with parec at --latency-msec=2; every sample's time
is its block's arrival time less the samples after it in the block, so a
figure is where the first (or last) sample over the noise floor lay, not the
end of its 10 ms block. What is left of the recording path (a fragment of at
most 2 ms and the pipe) is in every figure, the peers' too.
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))

import rig as R  # noqa: E402
import steps as S  # noqa: E402

LINES = ("pro tavelu zpracoval jarin kolb.", "pokusím se uhádnout tvé číslo.")
QUIET = 0.3  # silence before each key, and the silence that ends a sound
LONG_IDLE = 30


class XTest:
    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def tap(self, name, hold=0.0, shift=False):
        """Press and release (under Shift with `shift`); the times each was sent, (press, release)."""
        code = name if isinstance(name, int) else self.x11.XKeysymToKeycode(self.dpy,
                                                                           self.x11.XStringToKeysym(name.encode()))
        shift_code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(b"Shift_L"))
        if shift:
            self.xtst.XTestFakeKeyEvent(self.dpy, shift_code, 1, 0)
            self.x11.XFlush(self.dpy)
            time.sleep(0.03)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.x11.XFlush(self.dpy)
        pressed = time.monotonic()
        if hold:
            time.sleep(hold)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        if shift:
            self.xtst.XTestFakeKeyEvent(self.dpy, shift_code, 0, 0)
        self.x11.XFlush(self.dpy)
        return pressed, time.monotonic()

    def key_for(self, char):
        """The keycode that types `char` and whether it needs Shift: its own key, or else a key that has
        none, given the character now (call it before the silence ahead of the key, as the desktop takes
        a change of the mapping in a moment)."""
        found = self.chars[char]
        if found is not None:
            return found
        code = self.spare[self.next_spare % len(self.spare)]
        self.next_spare += 1
        syms = [self.keysym(char)] * 2 + [0] * (self.per - 2)
        self.x11.XChangeKeyboardMapping(self.dpy, code, self.per, (ctypes.c_ulong * self.per)(*syms), 1)
        self.x11.XSync(self.dpy, 0)
        return code, False

    @staticmethod
    def keysym(char):
        cp = ord(char)
        return cp if 0x20 <= cp <= 0x7e or 0xa0 <= cp <= 0xff else 0x01000000 + cp

    def map_chars(self, chars):
        """Finds the key of each character; those without one get a spare key when typed."""
        x11 = self.x11
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        x11.XDisplayKeycodes(self.dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        per = ctypes.c_int()
        x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        table = x11.XGetKeyboardMapping(self.dpy, low.value, count, ctypes.byref(per))
        x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.per = n = per.value
        syms = [table[i] for i in range(count * n)]
        where = {}
        for k in range(count):
            for level in (1, 0):
                if syms[k * n + level]:
                    where[syms[k * n + level]] = (low.value + k, level == 1)
        self.spare = [low.value + k for k in range(count) if not any(syms[k * n:(k + 1) * n])][:8]
        self.next_spare = 0
        self.chars = {c: where.get(self.keysym(c)) for c in chars}
        if not self.spare:
            self.chars = {c: v for c, v in self.chars.items() if v is not None}


def wait_quiet(rec, quiet=QUIET, timeout=10):
    """Until the sink has been silent for `quiet` seconds."""
    deadline = time.monotonic() + timeout + quiet
    while time.monotonic() < deadline:
        now = time.monotonic()
        if now > quiet and not rec.sounding(now - quiet, now) and rec.blocks and rec.blocks[-1][0] > now - 0.05:
            return
        time.sleep(0.02)
    raise RuntimeError("the sink never fell silent")


def first_sound(rec, since, timeout=3):
    deadline = since + timeout
    while time.monotonic() < deadline:
        loud = rec.sounding(since, time.monotonic())
        if loud:
            time.sleep(0.02)  # the block after it, which may hold the sound's end
            return rec.onset(since, time.monotonic())
        time.sleep(0.005)
    return None


def last_sound(rec, since, timeout=5):
    """The last loud block after `since`, once QUIET seconds passed without one."""
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.02)
        now = time.monotonic()
        loud = rec.sounding(since, now)
        last = loud[-1][0] if loud else since
        if now - last > QUIET:
            return rec.offset(since, now) if loud else since
    return None


def measure(rec, start_speech, stop_speech, keys, label, quiet=QUIET):
    """start_speech() returns the time of its key; stop_speech() too. Each key
    comes after `quiet` seconds of silence at the sink."""
    onsets, stops = [], []
    for i in range(keys):
        wait_quiet(rec, quiet)
        t = start_speech(i)
        heard = first_sound(rec, t)
        if heard is None:
            print("%s: key %d not heard" % (label, i), flush=True)
            continue
        onsets.append(heard - t)
        time.sleep(max(0.0, heard + QUIET - time.monotonic()))
        t_stop = stop_speech(i)
        last = last_sound(rec, t_stop - 0.05)
        if last is not None:
            stops.append(max(0.0, last - t_stop))
    print("%-17s key to first sample: %s; stop to last sample: %s" % (label, summary(onsets), summary(stops)),
          flush=True)
    print("    every key (ms):", " ".join("%.1f" % (v * 1000) for v in sorted(onsets)), flush=True)
    print("    in key order (ms):", " ".join("%.1f" % (v * 1000) for v in onsets), flush=True)
    return onsets, stops


def summary(values):
    if not values:
        return "n/a"
    ms = sorted(v * 1000 for v in values)
    p95 = ms[min(len(ms) - 1, int(round(0.95 * (len(ms) - 1))))]
    return "median %.0f ms, p95 %.0f ms (n=%d)" % (statistics.median(ms), p95, len(ms))


def cpu_seconds(pid):
    """User plus system time of a process and all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def switches(pid):
    """Context switches of all the threads of a process: its wake-ups."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def wave_run(rig, xt, keys, long_keys, hold):
    """Backspace in the empty input dialog: a click and a beep, waves only, played on the press."""
    def start(i):
        return xt.tap("BackSpace", hold)[0]

    def stop(i):
        return time.monotonic()

    label = "wave (Backspace)"
    results = {label: measure(rig.recorder, start, stop, keys, label)}
    results[label + ", paused"] = measure(rig.recorder, start, stop, keys, label + ", paused", 1.5)
    if long_keys:
        results[label + ", after %d s" % LONG_IDLE] = measure(rig.recorder, start, stop, long_keys,
                                                               label + ", after %d s" % LONG_IDLE, LONG_IDLE)
    return results


def program_run(rig, xt, keys, system_voice, long_keys=3, wave_keys=0, wave_long_keys=0, paused_keys=None, typed=False,
                hold=0.0):
    state = S.State(rig)
    state.prepared = False
    rig.prepare(settings=S.QUICK_SYSTEM_VOICE if system_voice else S.QUICK, ram=S.ram_image())
    S.start(settings=None, ram=False)(state)
    rig.key("ctrl+s")
    S.hurry_to(S.INPUT)(state)
    waves = wave_run(rig, xt, wave_keys, wave_long_keys, hold) if wave_keys else {}
    # A key's figure counts from the event the program speaks on: with the key held as a person
    # holds it, the press before a release is handled while the key is down.
    if typed:
        # Letters typed into the answer, each echoed by its key text on the press.
        time.sleep(1)

        def start(i):
            return xt.tap("abcdefghijklmnoprstuvz"[i % 22], hold)[0]
    else:
        rig.key("Down")
        rig.wait_active(S.SCREEN)
        time.sleep(1)
        xt.tap("Down")  # line 1, away from the edge of the text
        time.sleep(0.3)

        def start(i):
            # Lines 2 and 1 by turns, each spoken on the key's release (on its press when not held,
            # where the two are sent together and the press is the key's time).
            pressed, released = xt.tap("Down" if i % 2 == 0 else "Up", hold)
            return released if hold else pressed

    def stop(i):
        return xt.tap("Control_L", hold)[0]  # stops speech on the press, speaks nothing

    label = "system voice" if system_voice else "in-process voice"
    results = {label: measure(rig.recorder, start, stop, keys, label)}
    if not system_voice:
        # The output pauses 0.7 s after the last sound: keys after 1.5 s of
        # silence find it paused, as does the first key after a long idle.
        results[label + ", paused"] = measure(rig.recorder, start, stop, paused_keys or max(4, keys // 3),
                                              label + ", paused", 1.5)
        if long_keys:
            results[label + ", after %d s" % LONG_IDLE] = measure(rig.recorder, start, stop, long_keys,
                                                                   label + ", after %d s" % LONG_IDLE, LONG_IDLE)
    results.update(waves)
    return results

# Texts that open with a stop or an affricate: a closure, then a burst.
PLOSIVES = "pbtdkgcčďť"
# The silences before a key: the output running (it pauses 0.7 s after the last sound), paused.
EVERY_KEY_QUIETS = (("running", QUIET), ("1.5 s", 1.5), ("rest 2.5 s", 2.5), ("%d s" % LONG_IDLE, LONG_IDLE))


def key_texts(path):
    """(character, its key text) for every key of a key-text file that types a character."""
    texts = []
    with open(path, "rb") as f:
        for line in f.read().decode("cp1250", errors="replace").splitlines():
            code, _, text = line.partition("=")
            if not text or not code.strip().isdigit():
                continue
            try:
                char = bytes([int(code)]).decode("cp1250")
            except (UnicodeDecodeError, ValueError):
                continue
            if int(code) >= 32 and (char.isprintable() or char == "\xa0"):
                texts.append((char, text))
    return texts


def echo_onsets(rec, items, quiet, key_time, label, prepare=None):
    """Each item's key after `quiet` seconds of silence at the sink: key_time(item) sends it and returns
    the time the figure counts from. The figure per item in seconds, None when nothing was heard."""
    onsets = []
    for item in items:
        ready = prepare(item) if prepare else item
        wait_quiet(rec, quiet)
        t = key_time(ready)
        heard = first_sound(rec, t)
        if heard is None:
            print("%s: %r not heard" % (label, item), flush=True)
        onsets.append(None if heard is None else heard - t)
    return onsets


def totals(label, values):
    ms = sorted(v * 1000 for v in values if v is not None)
    if not ms:
        return "%-34s n/a" % label
    p95 = ms[min(len(ms) - 1, int(round(0.95 * (len(ms) - 1))))]
    return "%-34s median %5.1f  p95 %5.1f  max %5.1f ms  (n=%d)" % (label, statistics.median(ms), p95, ms[-1], len(ms))


def every_key_run(rig, xt, args):
    """Every key of the Czech key-text file typed into the input dialog in each silence, then the virtual
    screen's lines; a table per key and the totals."""
    texts = key_texts(os.path.join(args.data, "czech.tky"))
    xt.map_chars([c for c, _ in texts])
    missing = "".join(c for c, _ in texts if c not in xt.chars)
    if missing:
        print("no key could be given to:", missing, flush=True)
    texts = [(c, t) for c, t in texts if c in xt.chars and (args.chars is None or c in args.chars)]
    long_chars = args.long_chars if args.long_chars is not None else "".join(c for c, _ in texts)
    state = S.State(rig)
    state.prepared = False
    rig.prepare(settings=S.QUICK.replace(b"speed=400", b"speed=%d" % args.speed), ram=S.ram_image())
    S.start(settings=None, ram=False)(state)
    rig.key("ctrl+s")
    S.hurry_to(S.INPUT)(state)
    time.sleep(1)

    def typed(key):
        code, shift = key
        return xt.tap(code, args.hold, shift)[0]

    def key_of(item):
        return xt.key_for(item[0])

    table = {}
    for name, quiet in EVERY_KEY_QUIETS:
        items = texts if quiet != LONG_IDLE else [(c, t) for c, t in texts if c in long_chars]
        started = time.monotonic()
        for item, onset in zip(items, echo_onsets(rig.recorder, items, quiet, typed, "typed, " + name, key_of)):
            table.setdefault(item, {})[name] = onset
        print("typed, %s: %d keys in %.0f s; load average %s" % (name, len(items), time.monotonic() - started,
                                                                open("/proc/loadavg").read().split()[0]), flush=True)

    # The virtual screen's lines, down and up again, each spoken on the key's release.
    rig.key("Down")
    rig.wait_active(S.SCREEN)
    time.sleep(1)
    moves = ["Down"] * args.screen_lines + ["Up"] * args.screen_lines
    lines = {}

    def screen(move):
        pressed, released = xt.tap(move, args.hold)
        return released if args.hold else pressed

    for name, quiet in EVERY_KEY_QUIETS[:3]:
        for i, move in enumerate(moves):
            onset = echo_onsets(rig.recorder, [move], quiet, screen, "screen, " + name)[0]
            spoken = rig.speech_log.spoken()
            line = spoken[-1]["text"] if spoken else "?"
            lines.setdefault(line, {}).setdefault(name, []).append(onset)

    def cell(value):
        return "%6.1f" % (value * 1000) if value is not None else "     -"

    names = [name for name, _ in EVERY_KEY_QUIETS]
    print("\nspeed %d" % args.speed)
    print("key  text                       " + " ".join("%10s" % n for n in names))
    for (char, text), row in table.items():
        print("%-4s %-26s " % (repr(char)[1:-1], text[:26]) + " ".join("%10s" % cell(row.get(n)) for n in names))
    print("\nscreen line (first words)       " + " ".join("%16s" % n for n in names[:3]))
    for line, row in lines.items():
        print("%-32s" % line[:32] + " ".join("%16s" % " ".join(cell(v).strip() for v in row.get(n, []))
                                             for n in names[:3]))
    print("\ntotals, key to first sample at the sink:")
    for name in names:
        column = [(text, row[name]) for (_, text), row in table.items() if name in row]
        print(totals("typed, %s, all" % name, [v for _, v in column]))
        print(totals("typed, %s, opening with a plosive" % name,
                     [v for t, v in column if t[:1].lower() in PLOSIVES]))
        print(totals("typed, %s, the others" % name, [v for t, v in column if t[:1].lower() not in PLOSIVES]))
    for name in names[:3]:
        column = [(line, v) for line, row in lines.items() for v in row.get(name, [])]
        print(totals("screen, %s, opening with a plosive" % name,
                     [v for t, v in column if t[:1].lower() in PLOSIVES]))
        print(totals("screen, %s, the others" % name, [v for t, v in column if t[:1].lower() not in PLOSIVES]))
    if args.peer_keys:
        # The peers speak the same key texts at rest, in the same run: the espeak-ng command line at the
        # same speed, and spd-say through the speech service.
        rig.program.kill()
        rig.program.wait()
        env = rig.pulse_env()
        spd_env = dict(env, SPEECHD_ADDRESS="unix_socket:" + rig.speechd_socket)
        peers = [text for _, text in texts][:args.peer_keys]

        def espeak(text):
            t = time.monotonic()
            subprocess.Popen(["espeak-ng", "-v", "cs", "-s", str(args.speed), text], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return t

        def spd(text):
            t = time.monotonic()
            subprocess.Popen(["spd-say", "-l", "cs", text], env=spd_env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).wait()
            return t

        for label, speak in (("espeak-ng command line", espeak), ("spd-say", spd)):
            onsets = echo_onsets(rig.recorder, peers, 2.5, speak, label)
            print(totals("%s, rest 2.5 s, opening with a plosive" % label,
                         [v for t, v in zip(peers, onsets) if t[:1].lower() in PLOSIVES]))
            print(totals("%s, rest 2.5 s, the others" % label,
                         [v for t, v in zip(peers, onsets) if t[:1].lower() not in PLOSIVES]))
    print("load average at the end:", open("/proc/loadavg").read().strip(), flush=True)


def espeak_run(rig, keys):
    env = rig.pulse_env()
    procs = []

    def start(i):
        t = time.monotonic()
        procs.append(subprocess.Popen(["espeak-ng", "-v", "cs", "-s", "400", LINES[i % 2]], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return t

    def stop(i):
        t = time.monotonic()
        procs[-1].terminate()
        procs[-1].wait()
        return t

    return measure(rig.recorder, start, stop, keys, "espeak-ng")


def spd_run(rig, keys):
    env = dict(rig.pulse_env(), SPEECHD_ADDRESS="unix_socket:" + rig.speechd_socket)

    def start(i):
        t = time.monotonic()
        subprocess.Popen(["spd-say", "-l", "cs", LINES[i % 2]], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
        return t

    def stop(i):
        t = time.monotonic()
        subprocess.run(["spd-say", "-C"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return t

    return measure(rig.recorder, start, stop, keys, "spd-say")


def idle_cpu(rig, seconds):
    with open(os.path.join(rig.speechd_dir, "pulse.pgid")) as f:
        pulse = int(f.read().strip())
    state = S.State(rig)
    rig.prepare(settings=S.QUICK, ram=S.ram_image())
    S.start(settings=None, ram=False)(state)
    time.sleep(3)
    # The recording itself keeps the sound server busy: it ends first, so
    # that what is left is the sound server's cost of the idle program.
    rig.recorder.stop()
    p0, s0, w0 = cpu_seconds(rig.program.pid), cpu_seconds(pulse), switches(rig.program.pid)
    time.sleep(seconds)
    p1, s1, w1 = cpu_seconds(rig.program.pid), cpu_seconds(pulse), switches(rig.program.pid)
    print("idle: the program's threads switched %.1f times a second" % ((w1 - w0) / seconds), flush=True)
    rig.key("alt+F4")
    rig.wait_end(5)
    time.sleep(2)
    b0 = cpu_seconds(pulse)
    time.sleep(seconds)
    b1 = cpu_seconds(pulse)
    return (p1 - p0) / seconds, (s1 - s0) / seconds, (b1 - b0) / seconds


def open_rig(name, args):
    """A started desktop and sound server for a bench, with XTest on its display."""
    source = os.path.abspath(os.path.join(here, ".."))
    rig = R.Rig(name, os.path.abspath(args.tavela), os.path.abspath(args.data), source,
                tempfile.mkdtemp(prefix="tav-bench-"))
    try:
        rig.start_desktop()
        rig.start_sound(recorder_latency_ms=2)
        if getattr(args, "accessibility", False):
            # Qt's bridge on, with a listener on the bus taking every event.
            import a11y
            a11y.ScreenReaderDesktop(rig).start()
        xt = XTest(rig.display)
    except BaseException:
        rig.stop()
        raise
    print("load average before:", open("/proc/loadavg").read().strip(), flush=True)
    return rig, xt


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavela", default="build/src/tavela")
    parser.add_argument("--data", default="build/data")
    parser.add_argument("--keys", type=int, default=30)
    parser.add_argument("--idle", type=float, default=30)
    parser.add_argument("--in-process-only", action="store_true",
                        help="only the in-process voice's keys, running and paused (no long idle unless "
                             "--long-keys, no peers)")
    parser.add_argument("--long-keys", type=int, default=None,
                        help="keys each after %d s of silence (default 3; none with --in-process-only)" % LONG_IDLE)
    parser.add_argument("--typed", action="store_true",
                        help="the keys are letters typed into the input dialog, not review keys")
    parser.add_argument("--accessibility", action="store_true",
                        help="the program on an accessibility bus with a listener (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)")
    parser.add_argument("--paused-keys", type=int, default=None,
                        help="keys each after 1.5 s of silence (default a third of --keys, at least 4)")
    parser.add_argument("--wave-keys", type=int, default=0,
                        help="Backspace keys in the empty input dialog (a click and a beep), running and paused")
    parser.add_argument("--wave-long-keys", type=int, default=0,
                        help="Backspace keys each after %d s of silence" % LONG_IDLE)
    parser.add_argument("--hold", type=float, default=0.08,
                        help="seconds a key is held down, as a person holds it (default 0.08); each figure "
                             "counts from the event the program speaks on (the review's release, a typed "
                             "letter's or Backspace's press). 0 sends press and release together and "
                             "counts from the press")
    parser.add_argument("--every-key", action="store_true",
                        help="every key of the Czech key-text file typed in each silence, then the virtual "
                             "screen's lines: a table per key and the totals")
    parser.add_argument("--chars", default=None,
                        help="with --every-key, only these characters' keys (default every key of the file)")
    parser.add_argument("--long-chars", default=None,
                        help="with --every-key, the characters typed after %d s of silence (default all)" % LONG_IDLE)
    parser.add_argument("--speed", type=int, default=175,
                        help="with --every-key, the voice's speed (espeak-ng's rate; default 175, espeak-ng's own, "
                             "where its first chunk of a plosive ends one sample into the burst)")
    parser.add_argument("--peer-keys", type=int, default=20,
                        help="with --every-key, key texts the espeak-ng command line and spd-say speak at rest, "
                             "in the same run")
    parser.add_argument("--screen-lines", type=int, default=6,
                        help="with --every-key, the virtual screen's lines read going down, then up again")
    args = parser.parse_args()
    # The recorder's reader times each block when it gets the interpreter lock back: a short
    # switch interval keeps that within a fraction of a millisecond of the block's arrival.
    sys.setswitchinterval(0.0005)
    if args.long_keys is None:
        args.long_keys = 0 if args.in_process_only else 3
    rig, xt = open_rig("sink-latency", args)
    try:
        if args.every_key:
            every_key_run(rig, xt, args)
            return
        results = {}
        # The program is left in its virtual screen or input dialog: ended by a signal, as the
        # way out does not matter here.
        results.update(program_run(rig, xt, args.keys, False, args.long_keys, args.wave_keys, args.wave_long_keys,
                                   args.paused_keys, args.typed, args.hold))
        rig.program.kill()
        rig.program.wait()
        if args.in_process_only:
            for name, (onsets, stops) in results.items():
                print("%-17s key to first sample: %s; stop to last sample: %s" % (name, summary(onsets),
                                                                                  summary(stops)))
            return
        results.update(program_run(rig, xt, args.keys, True, 0, hold=args.hold))
        rig.program.kill()
        rig.program.wait()
        results["espeak-ng CLI"] = espeak_run(rig, args.keys)
        results["spd-say"] = spd_run(rig, args.keys)
        print("load average after latency:", open("/proc/loadavg").read().strip(), flush=True)
        for name, (onsets, stops) in results.items():
            print("%-17s key to first sample: %s; stop to last sample: %s" % (name, summary(onsets), summary(stops)))
        program, pulse_with, pulse_without = idle_cpu(rig, args.idle)
        print("idle %.0f s: program %.2f %% of a core; PulseAudio %.2f %% with it, %.2f %% without (extra %.2f %%)" % (
            args.idle, 100 * program, 100 * pulse_with, 100 * pulse_without, 100 * (pulse_with - pulse_without)))
        print("load average at the end:", open("/proc/loadavg").read().strip(), flush=True)
    finally:
        rig.stop()


if __name__ == "__main__":
    main()
