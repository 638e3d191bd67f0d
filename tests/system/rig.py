"""The desktop a user has, for the real program: Xvfb with openbox, a private
PulseAudio whose null sink is recorded, a private speech-dispatcher, and the
built `tavela` in a fresh folder with copies of the data files.

A scenario is a table of steps (see steps.py); the rig gives the steps their
means: keys through XTest (xdotool), windows by title, what was said from the
speech log, what was heard from the recording, files byte for byte.
"""

import array
import bisect
import ctypes
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

DATA_FILES = ["sounds.dat", "czech.tbt", "czech.tky", "english.tky", "slovak.tky"]
MAIN_TITLE = "tavela - Překladač Tavela Basicu"

# Slower builds (the sanitizer build) stretch every wait by this factor.
SLOW = float(os.environ.get("TAV_SYSTEM_SLOW", "1"))

# The recording: mono 16 kHz, read in 10 ms blocks, each stamped on arrival.
RATE = 16000
BLOCK = RATE // 100
# A block louder than this (RMS of 16-bit samples) counts as sound; the null
# sink gives exact zeros when nothing plays.
SOUND_RMS = 200.0
# A sample this far from zero is sound: the null sink gives exact zeros in silence.
EDGE = 100



def read_line(fd, failure):
    """The first line a child writes to a pipe (its display or bus address);
    the pipe is closed after it."""
    line = b""
    while not line.endswith(b"\n"):
        c = os.read(fd, 1)
        if not c:
            raise Failure(failure)
        line += c
    os.close(fd)
    return line.decode().strip()

class Failure(AssertionError):
    pass


def log(*parts):
    print("[%8.3f]" % time.monotonic(), *parts, flush=True)


def wait_until(what, predicate, timeout, interval=0.05):
    """Polls predicate until it returns something true; fails with `what`."""
    deadline = time.monotonic() + timeout * SLOW
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout * SLOW, what))
        time.sleep(interval)


class Recorder:
    """parec on the null sink's monitor; every 10 ms block with the
    monotonic time at which its last sample arrived. `latency_ms` is the
    fragment parec asks of the server: the benches ask for small ones, so that
    a block arrives soon after its last sample."""

    def __init__(self, env, latency_ms=10):
        # (time of the block's end, rms, first and last sample over EDGE or -1)
        self.blocks = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["parec", "-d", "nullsink.monitor", "--raw", "--format=s16le", "--rate=%d" % RATE,
             "--channels=1", "--latency-msec=%d" % latency_ms],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def wait_first_block(self):
        """A fresh null sink with no client renders its first block (2 s) at
        once and cannot take it back, so a stream that starts within it is
        heard only at its end. Once the recording's first audio arrives, that
        block is over and the sink renders at the recording's latency: the
        program is started after it."""
        started = time.monotonic()
        wait_until("the null sink's first block", lambda: self.blocks, 10)
        log("null sink's first block after %.2f s" % (time.monotonic() - started))

    def _read(self):
        pending = b""
        fd = self.proc.stdout.fileno()
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            pending += chunk
            whole = len(pending) // (2 * BLOCK)
            if not whole:
                continue
            data, pending = pending[:whole * 2 * BLOCK], pending[whole * 2 * BLOCK:]
            samples = array.array("h")
            samples.frombytes(data)
            rows = []
            for i in range(whole):
                block = samples[i * BLOCK:(i + 1) * BLOCK]
                rms = math.sqrt(sum(s * s for s in block) / BLOCK)
                over = [j for j, s in enumerate(block) if abs(s) > EDGE]
                rows.append((now - (whole - 1 - i) * 0.01, rms, over[0] if over else -1, over[-1] if over else -1))
            with self.lock:
                self.blocks.extend(rows)

    def window(self, start, end, after=0):
        """The blocks between start and end, and up to `after` blocks behind
        them. Found by bisection, not by a scan: a scan of a long recording
        holds the interpreter lock for milliseconds, and the reader, kept
        waiting for it, would time its blocks that much late."""
        with self.lock:
            # Blocks of one read are timed back from its arrival, so the order
            # may slip by a block across reads: the search starts a little early.
            i = bisect.bisect_left(self.blocks, start - 0.05, key=lambda b: b[0])
            j = bisect.bisect_right(self.blocks, end + 0.05, key=lambda b: b[0])
            inside = [k for k in range(i, j) if start <= self.blocks[k][0] <= end]
            if not inside:
                return []
            return self.blocks[inside[0]:inside[-1] + 1 + after]

    def loudness(self, start, end):
        """The loudest 10 ms block heard between start and end (monotonic)."""
        values = [b[1] for b in self.window(start, end)]
        return max(values) if values else 0.0

    def sounding(self, start, end):
        return [(b[0], b[1]) for b in self.window(start, end) if b[1] > SOUND_RMS]

    def onset(self, start, end):
        """When the first sound between start and end began, to the sample:
        its first loud block, reaching back through the blocks before it that
        hold its quieter start (a soft attack such as the "h" of "há" stays
        under SOUND_RMS for more than a block)."""
        blocks = self.window(start, end)
        for k, b in enumerate(blocks):
            if start <= b[0] <= end and b[1] > SOUND_RMS:
                while k > 0 and blocks[k - 1][3] >= 0 and blocks[k - 1][0] >= start:
                    k -= 1
                first = blocks[k]
                return first[0] - (BLOCK - first[2]) / RATE
        return None

    def offset(self, start, end):
        """When the last sound between start and end ended, to the sample:
        its last loud block, reaching on through the blocks after it that
        hold its quieter end."""
        # Every block after the end too: the quiet end may run on past it.
        blocks = self.window(start, end, after=len(self.blocks))
        for k in range(len(blocks) - 1, -1, -1):
            b = blocks[k]
            if start <= b[0] <= end and b[1] > SOUND_RMS:
                while k + 1 < len(blocks) and blocks[k + 1][2] >= 0:
                    k += 1
                last = blocks[k]
                return last[0] - (BLOCK - 1 - last[3]) / RATE
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class SpeechLog:
    """The program's --speech-log: seconds, engine, call, flags, text."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                raw = f.read().splitlines()
        except FileNotFoundError:
            return []
        rows = []
        for line in raw:
            parts = line.split("\t")
            if len(parts) < 5:
                continue
            rows.append({"t": float(parts[0]), "engine": parts[1], "call": parts[2],
                         "flags": parts[3], "text": "\t".join(parts[4:])})
        return rows

    def spoken(self):
        """Texts handed to a voice to speak, in order (both engines)."""
        # "report": a start-up report said by the in-process voice before the user's voice is set up.
        return [r for r in self.lines() if r["engine"] in ("sapi4", "sapi5") and r["call"] in ("speak", "report")]


class BrailleDisplay:
    """The braille display, played for BRLTTY's Virtual driver: listens on a
    unix socket, tells BRLTTY its size once it connects, keeps the text and
    the dots of the cells BRLTTY writes, and sends key commands back."""

    def __init__(self, path, cells):
        import socket
        self.cells = cells
        self.visual = ""
        self.braille = []
        self.lines = []
        self.connection = None
        self.lock = threading.Lock()
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(1)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @staticmethod
    def _quoted(line):
        text = line[line.find('"') + 1:line.rfind('"')]
        out, i = "", 0
        while i < len(text):
            if text[i] == "\\" and i + 1 < len(text):
                i += 1
            out += text[i]
            i += 1
        return out

    def _serve(self):
        try:
            self.connection, _ = self.listener.accept()
            self.connection.sendall(b"cells %d\n" % self.cells)
            for raw in self.connection.makefile("rb"):
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                with self.lock:
                    self.lines.append(line)
                    if line.startswith("Visual "):
                        self.visual = self._quoted(line)
                    elif line.startswith("Braille "):
                        self.braille = self._quoted(line).split("|")
        except OSError:
            pass

    def shown(self):
        """The text of the cells without the blanks after it, and the cells
        with the cursor (dots 7 and 8)."""
        with self.lock:
            cursor = [i for i, dots in enumerate(self.braille) if "7" in dots and "8" in dots]
            return self.visual.rstrip(" "), cursor

    def send(self, command):
        self.connection.sendall(command.encode() + b"\n")

    def close(self):
        for sock in (self.connection, self.listener):
            if sock:
                try:
                    sock.close()
                except OSError:
                    pass


class Rig:
    # Qt's platform for the program: the X desktop's.
    qpa = "xcb"

    def __init__(self, name, tavela, data_dir, source_dir, artifacts):
        self.name = name
        self.tavela = tavela
        self.data_dir = data_dir
        self.source_dir = source_dir
        self.artifacts = os.path.join(artifacts, name)
        # Evidence of an earlier run must not pass for this one's.
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.top = tempfile.mkdtemp(prefix="tav-sys-")
        os.chmod(self.top, 0o755)
        self.bin = os.path.join(self.top, "bin")
        self.run = os.path.join(self.top, "run")
        self.home = os.path.join(self.top, "home")
        for d in (self.bin, self.run, self.home):
            os.makedirs(d)
        # Short and private: unix socket paths are limited to 108 bytes.
        self.speechd_dir = os.path.join(self.top, "sd")
        self.procs = []
        self.recorder = None
        self.display = None
        self.program = None
        self.program_out = None
        self.speech_log = SpeechLog(os.path.join(self.top, "speech.log"))
        self.braille = None
        self.brltty_dir = os.path.join(self.top, "brl")
        self.brlapi_env = {}
        # What the program is given besides (the accessibility bus of a11y.py).
        self.extra_env = {}
        self.main_window = None
        self.keys_sent = []  # (monotonic time, what)
        self.runs = 0
        # Put before the program: another user to run it as (the installed
        # program's rig), or nothing.
        self.runner = []
        # The desktop's size (a scenario may ask for another, DESKTOPS in scenarios.py).
        self.screen_size = "1280x1024"

    @property
    def exe(self):
        return os.path.join(self.bin, "tavela")

    # ---- the desktop and the sound server ----

    def start_desktop(self):
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen_size + "x24",
                                 "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(w)
        self.procs.append(xvfb)
        self.display = ":" + read_line(r, "Xvfb did not start")
        env = self.x_env()
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        wm_log = open(os.path.join(self.top, "openbox.log"), "wb")
        wm = subprocess.Popen(["openbox", "--config-file", "/etc/xdg/openbox/rc.xml"], env=env,
                              stdout=wm_log, stderr=subprocess.STDOUT, start_new_session=True)
        wm_log.close()
        self.procs.append(wm)

        def managed():
            if wm.poll() is not None:
                with open(os.path.join(self.top, "openbox.log"), "rb") as f:
                    why = f.read().decode(errors="replace")
                # What became of the display, for the next look at this failure.
                socket = "/tmp/.X11-unix/X" + self.display[1:]
                raise Failure("openbox ended (%s): %s; Xvfb %s, %s %s" % (
                    wm.returncode, why, "running" if xvfb.poll() is None else "ended (%s)" % xvfb.returncode,
                    socket, "exists" if os.path.exists(socket) else "is missing"))
            return b"window id" in self._x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        wait_until("openbox to manage the display", managed, 30)
        log("desktop", self.display)

    def start_sound(self, recorder_latency_ms=10):
        env = dict(os.environ, TAV_SPEECHD_DIR=self.speechd_dir)
        out = subprocess.run(["bash", os.path.join(self.source_dir, "scripts", "speechd-server.sh"), "start"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60 * SLOW)
        if out.returncode != 0:
            raise Failure("speech server did not start: " + out.stderr.decode(errors="replace"))
        self.speechd_socket = out.stdout.decode().strip()
        self.recorder = Recorder(self.pulse_env(), recorder_latency_ms)
        self.recorder.wait_first_block()
        log("sound server", self.speechd_socket)

    def start_braille(self, cells=40):
        """A private BRLTTY (scripts/brltty-server.sh) whose Virtual driver
        talks to a display played here; the program is pointed at its BrlAPI."""
        os.makedirs(self.brltty_dir)
        self.braille = BrailleDisplay(os.path.join(self.brltty_dir, "display.sock"), cells)
        port = str(40 + os.getpid() % 50 + 50)
        env = dict(os.environ, TAV_BRLTTY_DIR=self.brltty_dir, TAV_BRLTTY_PORT=port,
                   TAV_BRLTTY_DISPLAY=os.path.join(self.brltty_dir, "display.sock"))
        out = subprocess.run(["bash", os.path.join(self.source_dir, "scripts", "brltty-server.sh"), "start"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60 * SLOW)
        if out.returncode != 0:
            raise Failure("BRLTTY did not start: " + out.stderr.decode(errors="replace"))
        self.brlapi_env = {"BRLAPI_HOST": ":" + port,
                           "BRLAPI_AUTH": "keyfile:" + os.path.join(self.brltty_dir, "brlapi.key")}
        wait_until("BRLTTY to connect to the display", lambda: self.braille.connection is not None, 15)
        log("braille display on BrlAPI", self.brlapi_env["BRLAPI_HOST"])

    def kill_speech_server(self):
        """Kills speech-dispatcher and its synthesis modules only (the sound
        server and the recording stay), as a crash of the service would."""
        with open(os.path.join(self.speechd_dir, "speechd.pgid")) as f:
            pgid = int(f.read().strip())
        os.killpg(pgid, signal.SIGKILL)
        log("speech-dispatcher killed, group", pgid)

    def hold_sound_server(self, held):
        """Stops the sound server (SIGSTOP), as a hung one, or lets it run on."""
        with open(os.path.join(self.speechd_dir, "pulse.pgid")) as f:
            pgid = int(f.read().strip())
        os.killpg(pgid, signal.SIGSTOP if held else signal.SIGCONT)
        self.sound_server_held = held
        log("sound server", "stopped" if held else "running again", "group", pgid)

    def x_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ALSOFT_DRIVERS",
                            "ALSOFT_CONF")}
        env["DISPLAY"] = self.display
        return env

    def pulse_env(self):
        env = dict(os.environ)
        runtime = os.path.join(self.speechd_dir, "runtime")
        env["XDG_RUNTIME_DIR"] = runtime
        env["PULSE_SERVER"] = "unix:" + os.path.join(runtime, "pulse", "native")
        env["HOME"] = os.path.join(self.speechd_dir, "home")
        return env

    def keyboard_layout(self, layout):
        """Gives the desktop's keyboard this XKB layout (the first two levels
        of each key, Shift included). setxkbmap has no effect on this Xvfb
        (the keymap it sends is not taken), so the layout is compiled here by
        xkbcomp and set as the core keyboard mapping, which the server and Qt
        take; xdotool then finds each keysym on the layout's own key."""
        source = os.path.join(self.top, "layout.xkb")
        compiled = os.path.join(self.top, "layout.txt")
        with open(source, "w") as f:
            f.write('xkb_keymap { xkb_keycodes { include "evdev+aliases(qwertz)" }; '
                    'xkb_types { include "complete" }; xkb_compat { include "complete" }; '
                    'xkb_symbols { include "pc+%s+inet(evdev)" }; };\n' % layout)
        out = subprocess.run(["xkbcomp", "-w", "0", "-xkb", source, compiled], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=20)
        if out.returncode != 0:
            raise Failure("xkbcomp cannot compile the layout %r: %s" % (layout, out.stderr.decode(errors="replace")))
        with open(compiled) as f:
            text = f.read()
        codes = {name: int(code) for name, code in re.findall(r"<(\w+)>\s*=\s*(\d+);", text)}
        layout_keys = {}
        for name, body in re.findall(r"key <(\w+)>\s*\{([^}]*)\}", text):
            found = re.search(r"symbols\[Group1\]\s*=\s*\[([^\]]*)\]", body) or re.search(r"\[([^\]]*)\]", body)
            if name in codes and found:
                layout_keys[codes[name]] = [sym.strip() for sym in found.group(1).split(",")][:2]
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise Failure("cannot open the display %s" % self.display)
        low, high = ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
        # One request for the whole keyboard: each change of the mapping makes
        # the window manager bind its keys anew.
        keysyms = []
        for code in range(low.value, high.value + 1):
            levels = [x11.XStringToKeysym(sym.encode()) for sym in layout_keys.get(code, [])]
            keysyms += (levels + [levels[0] if levels else 0] * 2)[:2]
        count = high.value - low.value + 1
        x11.XChangeKeyboardMapping(display, low.value, 2, (ctypes.c_ulong * len(keysyms))(*keysyms), count)
        x11.XSync(display, 0)
        x11.XCloseDisplay(display)
        changed = len(layout_keys)
        log("keyboard layout", layout, "on", changed, "keys")

    def _x(self, args, check=False):
        out = subprocess.run(args, env=self.x_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=20 * SLOW)
        if check and out.returncode != 0:
            raise Failure("%s failed" % " ".join(args))
        return out.stdout

    # ---- the program ----

    def prepare(self, settings=None, ram=None, drop=(), replace=None):
        """Copies the executable (its settings file lies beside it) and the data
        files; `settings` and `ram` are the bytes of tavela.ini and ram.dat
        (None: no such file); `drop` names data files left out; `replace` maps
        a data file to the bytes it holds instead, or None for a folder in its
        place: a file that is there but cannot be read, even by root."""
        shutil.copy2(self.tavela, os.path.join(self.bin, "tavela"))
        for f in DATA_FILES:
            if f in drop:
                continue
            if replace and f in replace:
                if replace[f] is None:
                    os.mkdir(os.path.join(self.run, f))
                    continue
                with open(os.path.join(self.run, f), "wb") as out:
                    out.write(replace[f])
            else:
                shutil.copy2(os.path.join(self.data_dir, f), os.path.join(self.run, f))
        if settings is not None:
            self.write_settings(settings)
        if ram is not None:
            with open(self.ram_path, "wb") as f:
                f.write(ram)

    @property
    def settings_path(self):
        return os.path.join(self.bin, "tavela.ini")

    @property
    def ram_path(self):
        return os.path.join(self.run, "ram.dat")

    def write_settings(self, data):
        with open(self.settings_path, "wb") as f:
            f.write(data)

    def settings(self):
        return _plain_file_bytes(self.settings_path)

    def ram(self):
        return _plain_file_bytes(self.ram_path)

    def launch(self, read_only_bin=False, speechd=True):
        env = self.x_env()
        env.update({k: v for k, v in self.pulse_env().items() if k in ("XDG_RUNTIME_DIR", "PULSE_SERVER")})
        env["HOME"] = self.home
        # The user's own folders follow HOME, whatever this machine's session sets.
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("XDG_DATA_HOME", None)
        env["QT_QPA_PLATFORM"] = self.qpa
        env["NO_AT_BRIDGE"] = "1"
        env["LANG"] = "C.UTF-8"
        env["SPEECHD_ADDRESS"] = "unix_socket:" + (self.speechd_socket if speechd else os.path.join(self.top, "none"))
        env.update(self.brlapi_env)
        env.update(self.extra_env)
        cmd = self.runner + [self.exe, "--speech-log", self.speech_log.path]
        if read_only_bin:
            # The user's own settings folder, where the settings go when the
            # executable's folder is read-only, lies inside it: nothing can be saved.
            env["XDG_CONFIG_HOME"] = os.path.join(self.bin, "config")
            if os.geteuid() == 0:
                # Root writes anywhere a mode allows nothing: a read-only bind
                # mount in a mount namespace of the program's own.
                cmd = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', self.bin] + cmd
            else:
                os.chmod(self.bin, 0o555)
        self.runs += 1
        self.program_out = open(os.path.join(self.top, "program-%d.out" % self.runs), "wb")
        self.program = subprocess.Popen(cmd, cwd=self.run, env=env, stdout=self.program_out,
                                        stderr=subprocess.STDOUT)
        self.procs.append(self.program)
        log("started tavela, pid", self.program.pid)
        return self.program

    def program_output(self):
        if not self.program_out:
            return ""
        with open(self.program_out.name, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_end(self, timeout):
        try:
            return self.program.wait(timeout * SLOW)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %.1f s; its threads wait in: %s\n%s" % (
                timeout * SLOW, self.thread_waits(), self.backtrace()))

    def backtrace(self):
        """Every thread's stack of a hung program, kept with the evidence; the
        main thread's is returned for the failure message."""
        try:
            out = subprocess.run(["gdb", "-p", str(self.program.pid), "-batch", "-ex", "thread apply all bt 20"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
        except (OSError, subprocess.TimeoutExpired) as e:
            return "(no backtrace: %s)" % e
        text = out.stdout.decode(errors="replace")
        os.makedirs(self.artifacts, exist_ok=True)
        with open(os.path.join(self.artifacts, "hang-backtrace.txt"), "w") as f:
            f.write(text)
        threads = text.split("\nThread ")
        main = [t for t in threads if "(LWP %d)" % self.program.pid in t.splitlines()[0]] if threads else []
        return "main thread:\nThread " + main[0][:2500] if main else text[-2500:]

    def thread_waits(self):
        """Where each thread of the program sleeps in the kernel: a hang shows
        as the main thread in futex_wait."""
        waits = []
        task = "/proc/%d/task" % self.program.pid
        try:
            for tid in sorted(os.listdir(task), key=int):
                try:
                    with open(os.path.join(task, tid, "comm")) as f:
                        comm = f.read().strip()
                    with open(os.path.join(task, tid, "wchan")) as f:
                        wchan = f.read().strip()
                except OSError:
                    continue
                waits.append("%s%s:%s" % ("main " if int(tid) == self.program.pid else "", comm, wchan))
        except OSError:
            pass
        return ", ".join(waits)

    def running(self):
        return self.program is not None and self.program.poll() is None

    # ---- windows and keys ----

    def windows(self, title):
        """Visible top-level windows with exactly this title."""
        out = self._x(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % _regex(title)])
        return [int(w) for w in out.split()]

    def transient(self, window):
        """Whether the window is a dialog over another (WM_TRANSIENT_FOR), as
        every message box is over the main window."""
        out = self._x(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"])
        return b"window id" in out

    def active_title(self):
        out = self._x(["xdotool", "getactivewindow", "getwindowname"])
        return out.decode(errors="replace").strip()

    def active_window(self):
        out = self._x(["xdotool", "getactivewindow"]).strip()
        return int(out) if out else None

    def wait_active(self, title, timeout=10, poll=0.05):
        wait_until("the active window to be %r (it is %r)" % (title, self.active_title()),
                   lambda: self.active_title() == title, timeout, poll)
        return self.active_window()

    def key(self, *keys):
        for k in keys:
            self.keys_sent.append((time.monotonic(), k))
            self._x(["xdotool", "key", "--delay", "40", k], check=True)
            time.sleep(0.05)

    def chord(self, keys):
        """Keys pressed together and released together, as a braille chord."""
        self.keys_sent.append((time.monotonic(), "+".join(keys)))
        self._x(["xdotool", "keydown", "--delay", "20"] + keys, check=True)
        time.sleep(0.05)
        self._x(["xdotool", "keyup", "--delay", "20"] + keys, check=True)
        time.sleep(0.1)

    def key_repeat(self, delay_ms, rate):
        """The X server repeats a held key after delay_ms, rate times a second."""
        self._x(["xset", "r", "on"], check=True)
        self._x(["xset", "r", "rate", str(delay_ms), str(rate)], check=True)
        out = self._x(["xset", "q"]).decode(errors="replace")
        found = re.search(r"auto repeat:\s*on.*?auto repeat delay:\s*(\d+)\s*repeat rate:\s*(\d+)", out, re.S)
        if not found or (int(found.group(1)), int(found.group(2))) != (delay_ms, rate):
            raise Failure("the X server's key repeat is not on at %d ms, %d/s:\n%s" % (delay_ms, rate, out))

    def hold(self, keys, seconds):
        """Keys pressed one after the other and held, the server repeating the
        last of them; released after `seconds` in the reverse order."""
        self.keys_sent.append((time.monotonic(), "held " + "+".join(keys)))
        self._x(["xdotool", "keydown", "--delay", "20"] + list(keys), check=True)
        time.sleep(seconds)
        self._x(["xdotool", "keyup", "--delay", "20"] + list(reversed(keys)), check=True)
        time.sleep(0.1)

    def type(self, text):
        self.keys_sent.append((time.monotonic(), text))
        self._x(["xdotool", "type", "--delay", "80", text], check=True)
        time.sleep(0.05)

    def click_close_box(self, window):
        """A click on the close button in openbox's title bar."""
        frame = self._frame_of(window)
        geometry = self._x(["xwininfo", "-id", str(frame)]).decode()
        values = {}
        for line in geometry.splitlines():
            line = line.strip()
            for field in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(field + ":"):
                    values[field] = int(line.split(":")[1])
        x = values["Absolute upper-left X"] + values["Width"] - 12
        y = values["Absolute upper-left Y"] + 10
        self.keys_sent.append((time.monotonic(), "close box"))
        # (--sync would wait for ever when the pointer already stands there.)
        self._x(["xdotool", "mousemove", str(x), str(y)], check=True)
        time.sleep(0.1)
        self._x(["xdotool", "click", "1"], check=True)

    def _frame_of(self, window):
        """openbox reparents each client into a frame, a child of the root."""
        root = None
        current = window
        for _ in range(10):
            tree = self._x(["xwininfo", "-children", "-id", str(current)]).decode()
            parent = None
            for line in tree.splitlines():
                line = line.strip()
                if line.startswith("Root window id:"):
                    root = int(line.split()[3], 16)
                if line.startswith("Parent window id:"):
                    parent = int(line.split()[3], 16)
            if parent is None or parent == root:
                return current
            current = parent
        return current

    def frame_geometry(self, window):
        """(x, y, width, height) of a window with openbox's frame around it."""
        return self._geometry(self._frame_of(window))

    def client_geometry(self, window):
        """(x, y, width, height) of a window's own area, the frame left out."""
        return self._geometry(window)

    def _geometry(self, window):
        values = {}
        for line in self._x(["xwininfo", "-id", str(window)]).decode().splitlines():
            line = line.strip()
            for field in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(field + ":"):
                    values[field] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                values["Height"])

    def ink_rows(self, window, name):
        """A screenshot of the window as it shows on the screen, kept as
        `name`, and for every pixel row the leftmost and rightmost dark
        pixels' columns, or None where the row has none."""
        path = self.screenshot(name)
        x, y, width, height = self.client_geometry(window)
        gray = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                               "-colorspace", "Gray", "-depth", "8", "gray:-"],
                              check=True, stdout=subprocess.PIPE).stdout
        if len(gray) != width * height:
            raise Failure("the screenshot of window %d holds %d pixels, not %dx%d" % (window, len(gray), width,
                                                                                      height))
        rows = []
        for r in range(height):
            row = gray[r * width:(r + 1) * width]
            dark = [c for c in range(width) if row[c] < 96]
            rows.append((min(dark), max(dark)) if dark else None)
        return rows

    def screenshot(self, name):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, name)
        self._x(["import", "-window", "root", path])
        return path

    # ---- what was heard ----

    def heard(self, start, end):
        return self.recorder.loudness(start, end) > SOUND_RMS

    def wait_heard(self, what, since, timeout):
        wait_until("sound at the sink (%s)" % what,
                   lambda: self.recorder.sounding(since, time.monotonic()), timeout)

    # ---- the end ----

    def keep_evidence(self):
        os.makedirs(self.artifacts, exist_ok=True)
        for f in os.listdir(self.top):
            p = os.path.join(self.top, f)
            if os.path.isfile(p):
                shutil.copy2(p, self.artifacts)
        for d in (self.bin, self.run):
            for f in os.listdir(d):
                if f.endswith((".ini", ".dat")) and f != "sounds.dat" and os.path.isfile(os.path.join(d, f)):
                    shutil.copy2(os.path.join(d, f), os.path.join(self.artifacts, os.path.basename(d) + "-" + f))
        brltty_log = os.path.join(self.brltty_dir, "brltty.log")
        if os.path.isfile(brltty_log):
            shutil.copy2(brltty_log, self.artifacts)
        logs = os.path.join(self.speechd_dir, "log")
        if os.path.isdir(logs):
            shutil.copytree(logs, os.path.join(self.artifacts, "speechd-log"), dirs_exist_ok=True)

    def stop(self):
        if getattr(self, "sound_server_held", False):
            self.hold_sound_server(False)
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    if p is self.program:
                        p.kill()
                    else:
                        os.killpg(p.pid, signal.SIGTERM)
                except (ProcessLookupError, PermissionError):
                    pass
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except (ProcessLookupError, PermissionError):
                        p.kill()
        if self.recorder:
            self.recorder.stop()
        if self.braille:
            subprocess.run(["bash", os.path.join(self.source_dir, "scripts", "brltty-server.sh"), "stop"],
                           env=dict(os.environ, TAV_BRLTTY_DIR=self.brltty_dir),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            self.braille.close()
        subprocess.run(["bash", os.path.join(self.source_dir, "scripts", "speechd-server.sh"), "stop"],
                       env=dict(os.environ, TAV_SPEECHD_DIR=self.speechd_dir),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if self.program_out:
            self.program_out.close()
        if os.geteuid() != 0 and os.path.isdir(self.bin):
            os.chmod(self.bin, 0o755)
        shutil.rmtree(self.top, ignore_errors=True)


def _plain_file_bytes(path):
    """The bytes of a plain file; None for no file, or for a FIFO or folder in
    its place (reading a FIFO would wait for a writer)."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def _regex(text):
    out = ""
    for c in text:
        out += "\\" + c if c in ".^$*+?()[]{}|\\" else c
    return out
