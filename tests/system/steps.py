"""Steps of a scenario table. Each step is a callable taking the Scenario
state, with a text that the run log prints before it runs."""

import os
import re
import subprocess
import time

import rig as R
from rig import Failure, wait_until

MAIN = R.MAIN_TITLE
INPUT = "Vlož data"
SCREEN = "Obrazovka"

# The settings of a user who has chosen a voice and a quick speed: a game's
# prompts then take a few seconds, not half a minute.
QUICK = (b"[voice]\nvoiceallowed=1\nperson=Czech\npitch=50\nspeed=400\nvolume=255\n")
QUICK_SYSTEM_VOICE = QUICK + b"SAPI5=1\n"

# A memory image whose every byte tells whether it survived: a pattern, with
# the virtual screen allowed (address 50730 is not 1).
def ram_image(review_forbidden=False):
    data = bytearray((i * 7 + 3) % 256 for i in range(65536))
    data[50730] = 1 if review_forbidden else 0
    return bytes(data)


class State:
    def __init__(self, rig):
        self.rig = rig
        self.said_cursor = 0
        self.settings_at_start = None
        self.ram_at_start = None
        self.marks = {}
        self.prepared = False


class Step:
    def __init__(self, text, fn):
        self.text = text
        self.fn = fn

    def __call__(self, state):
        return self.fn(state)

    def __str__(self):
        return self.text


# ---- starting ----

def start(settings=QUICK, ram=None, drop=(), replace=None, read_only_bin=False, speechd=True, window=MAIN):
    """A fresh folder with the program and its data; started and its window
    active. The settings file and memory image are remembered as they were."""
    if ram is None:
        ram = ram_image()

    def run(s):
        if not s.prepared:
            s.rig.prepare(settings=settings, ram=ram if ram is not False else None, drop=drop, replace=replace)
            s.prepared = True
        s.settings_at_start = s.rig.settings()
        s.ram_at_start = s.rig.ram()
        s.said_cursor = len(s.rig.speech_log.spoken())
        s.rig.launch(read_only_bin=read_only_bin, speechd=speechd)
        if window:
            s.rig.main_window = s.rig.wait_active(window, timeout=15)
    return Step("start the program" + (" (settings folder read-only)" if read_only_bin else ""), run)


def restart(window=MAIN):
    return Step("start the program again in the same folder",
                lambda s: start(settings=None, ram=False, window=window)(s))


# ---- the braille display ----

def braille_display(cells=40):
    """BRLTTY with a braille display of this many cells, before the program starts."""
    return Step("a braille display of %d cells on a private BRLTTY" % cells, lambda s: s.rig.start_braille(cells))


def braille_shows(text, cursor=None, timeout=10):
    """The display's cells read text (blanks after it aside); with cursor, the
    cursor (dots 7 and 8) is on that cell, counted from 0, and on no other."""
    def run(s):
        def showing():
            shown, cells = s.rig.braille.shown()
            return shown == text and (cursor is None or cells == [cursor])
        try:
            wait_until("the braille display to show %r" % text, showing, timeout)
        except Failure:
            raise Failure("the braille display shows %r, cursor on %s; expected %r, cursor on %s"
                          % (s.rig.braille.shown() + (text, cursor)))
    return Step("the braille display shows %r%s" % (text, "" if cursor is None else " with the cursor on cell %d"
                                                   % cursor), run)


def braille_key(command):
    """A key of the braille display, as BRLTTY's Virtual driver names it."""
    return Step("braille display key %r" % command, lambda s: s.rig.braille.send(command))


# ---- keys ----

def key(*keys):
    return Step("key " + " ".join(keys), lambda s: s.rig.key(*keys))


def layout(name):
    """The desktop's keyboard layout (XKB's of that name); keys are then named
    by what this layout types, and xdotool presses the layout's own keys."""
    return Step("keyboard layout %r" % name, lambda s: s.rig.keyboard_layout(name))


def hand_edit(add):
    """The user adds lines to the settings file with an editor while the
    program runs."""
    def run(s):
        s.rig.write_settings((s.rig.settings() or b"") + add)
    return Step("the settings file gets %r by hand" % add, run)


def chord(*keys):
    return Step("chord " + "+".join(keys), lambda s: s.rig.chord(list(keys)))


def key_repeat(delay_ms=250, rate=30):
    """The desktop's key repeat: on, after delay_ms, rate keys a second."""
    return Step("key repeat on, %d ms then %d/s" % (delay_ms, rate), lambda s: s.rig.key_repeat(delay_ms, rate))


def hold(keys, seconds):
    """Keys held down together for this long while the server repeats them."""
    return Step("hold %s for %.1f s" % ("+".join(keys), seconds), lambda s: s.rig.hold(list(keys), seconds))


def type_(text):
    return Step("type %r" % text, lambda s: s.rig.type(text))


def answer(text):
    """The input dialog is open: type the answer and confirm it with Enter."""
    def run(s):
        s.rig.wait_active(INPUT)
        s.rig.type(text)
        s.rig.key("Return")
    return Step("answer %r" % text, run)


def braille_answer(*chords):
    """The input dialog is open: the answer as braille chords, then Enter."""
    def run(s):
        s.rig.wait_active(INPUT)
        for c in chords:
            s.rig.chord(list(c))
        s.rig.key("Return")
    return Step("answer in braille " + " ".join("+".join(c) for c in chords), run)


def hurry_to(title, timeout=20):
    """An impatient user: Ctrl, which means nothing in the main window, cuts
    each prompt short until the window with this title is active."""
    def run(s):
        deadline = time.monotonic() + timeout * R.SLOW
        while s.rig.active_title() != title:
            if time.monotonic() > deadline:
                raise Failure("%r never became active (active: %r)" % (title, s.rig.active_title()))
            if not s.rig.running():
                raise Failure("the program ended while waiting for %r" % title)
            s.rig.key("ctrl")
            time.sleep(0.1)
    return Step("cut the prompts short until %r is active" % title, run)


def environment(**variables):
    """Variables the program is started with from now on."""
    def run(s):
        s.rig.extra_env.update(variables)
    return Step("the program's environment: %s" % " ".join("%s=%s" % kv for kv in variables.items()), run)


def qt_fonts(general, fixed=None):
    """The desktop's fonts for Qt as qt6ct sets them (a MATE or Xfce user's
    way): QFont strings such as "DejaVu Sans,20,-1,5,50,0,0,0,0,0"; no fixed
    font when `fixed` is None."""
    def run(s):
        folder = os.path.join(s.rig.home, ".config", "qt6ct")
        os.makedirs(folder, exist_ok=True)
        lines = ["[Fonts]", 'general="%s"' % general] + (['fixed="%s"' % fixed] if fixed else [])
        with open(os.path.join(folder, "qt6ct.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")
        s.rig.extra_env["QT_QPA_PLATFORMTHEME"] = "qt6ct"
    return Step("qt6ct's fonts: %s, fixed %s" % (general, fixed or "none"), run)


def locale_installed(name):
    def run(s):
        have = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, check=True).stdout.decode().split()
        wanted = name.lower().replace("utf-8", "utf8")
        if wanted not in [h.lower() for h in have]:
            raise Failure("the locale %s is not installed (scripts/setup-tests.sh generates it)" % name)
    return Step("the locale %s is installed" % name, run)


def move_window(title, x, y):
    def run(s):
        windows = s.rig.windows(title)
        if not windows:
            raise Failure("no window %r to move" % title)
        s.rig._x(["xdotool", "windowmove", "--sync", str(windows[0]), str(x), str(y)], check=True)
    return Step("move %r to %d, %d" % (title, x, y), run)


def fits_screen(title):
    """The window, frame and all, lies on the screen."""
    def run(s):
        windows = s.rig.windows(title)
        if not windows:
            raise Failure("no window %r" % title)
        screen_w, screen_h = (int(v) for v in s.rig.screen_size.split("x"))
        x, y, w, h = s.rig.frame_geometry(windows[0])
        if x < 0 or y < 0 or x + w > screen_w or y + h > screen_h:
            raise Failure("%r at %d, %d is %dx%d with its frame: it reaches off the %dx%d screen" % (
                title, x, y, w, h, screen_w, screen_h))
    return Step("%r fits the screen" % title, run)


def screen_text(points, name):
    """The main window's screen in a screenshot: its widest row of text is
    the game's fourth line, 61 characters from column 0, whose ink spans
    about 60.5 character cells. The cell is DejaVu Sans Mono's (0.602 em) at
    `points` at 96 dpi, and the window is 80 such cells wide and no wider:
    a proportional font's 80 widest letters make it far wider."""
    expected = 0.602 * points * 96 / 72

    def run(s):
        window = s.rig.main_window
        rows = [r for r in s.rig.ink_rows(window, name) if r]
        left, right = max(rows, key=lambda r: r[1] - r[0])
        cell = (right - left + 1) / 60.5
        if abs(cell - expected) > expected * 0.06:
            raise Failure("the screen's characters are %.2f px apart, not %.2f (%d pt at 96 dpi)" % (
                cell, expected, points))
        _, _, width, _ = s.rig.client_geometry(window)
        if not 80 * cell * 0.97 <= width <= 80 * cell * 1.03 + 40:
            raise Failure("the main window is %d px wide for 80 columns of %.2f px" % (width, cell))
    return Step("the screen's text is %d pt, fixed-pitch, the window 80 columns wide" % points, run)


def close_box(title):
    def run(s):
        windows = s.rig.windows(title)
        if not windows:
            raise Failure("no window %r to close" % title)
        s.rig.click_close_box(windows[0])
    return Step("click the close box of %r" % title, run)


def kill_speech_server():
    return Step("kill speech-dispatcher", lambda s: (s.rig.kill_speech_server(), s.marks.__setitem__(
        "killed", time.monotonic())))


def hold_sound_server(held):
    def run(s):
        s.rig.hold_sound_server(held)
        s.marks["sound server " + ("stopped" if held else "running")] = time.monotonic()
    return Step("sound server " + ("stopped (SIGSTOP)" if held else "running again (SIGCONT)"), run)


def hostile_file(name, kind, settings=QUICK):
    """The folder prepared as start() prepares it, then `name` (tavela.ini
    beside the program, the others in the working folder) made hostile: "fifo",
    "folder", "1 GB" (a sparse file), or bytes to hold."""
    def run(s):
        if not s.prepared:
            s.rig.prepare(settings=settings, ram=ram_image())
            s.prepared = True
        path = s.rig.settings_path if name == "tavela.ini" else os.path.join(s.rig.run, name)
        if os.path.lexists(path):
            os.remove(path)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "folder":
            os.mkdir(path)
        elif kind == "1 GB":
            with open(path, "wb") as f:
                f.truncate(1 << 30)
        else:
            with open(path, "wb") as f:
                f.write(kind)
    return Step("%s is %s" % (name, kind if isinstance(kind, str) else "%d bytes of its own" % len(kind)), run)


def gone_process_id():
    """The id of a process that has ended."""
    child = os.fork()
    if child == 0:
        os._exit(0)
    os.waitpid(child, 0)
    return child


def left_behind(name, writer, removed, size=1):
    """A file `name` beside the settings file (a name starting with ".tavela")
    or in the working folder, "PID" in it the id of a process that is "gone"
    or "alive" (this test's own, standing for another running copy of the
    program); `removed` tells whether the next start must remove it."""
    def run(s):
        if not s.prepared:
            s.rig.prepare(settings=QUICK, ram=ram_image())
            s.prepared = True
        pid = gone_process_id() if writer == "gone" else os.getpid()
        folder = s.rig.bin if name.startswith(".tavela") else s.rig.run
        path = os.path.join(folder, name.replace("PID", str(pid)))
        with open(path, "wb") as f:
            f.write(b"\0" * size)
        s.marks.setdefault("left", []).append((path, removed))
    return Step("%s, its writer %s: %s at the start" % (name, writer, "removed" if removed else "kept"), run)


def left_files_judged():
    """Each file left_behind() put there is removed or kept as it said."""
    def run(s):
        for path, removed in s.marks.get("left", []):
            if os.path.lexists(path) == removed:
                raise Failure("%s was %s" % (path, "kept" if removed else "removed"))
    return Step("the files left behind are removed or kept as each should be", run)


def language_of_desktop(lang):
    """The desktop's locale for the program's next start (LANG, and LC_ALL so
    that no setting of this machine's wins)."""
    def run(s):
        s.rig.extra_env["LANG"] = lang
        s.rig.extra_env["LC_ALL"] = lang
    return Step("the desktop's locale is %s" % lang, run)


def pause(seconds):
    return Step("wait %.1f s" % seconds, lambda s: time.sleep(seconds * R.SLOW))


# ---- windows ----

def active(title, timeout=10, poll=0.05):
    """poll: how often to look, as short as a user who acts the moment it shows."""
    return Step("window %r is active" % title, lambda s: s.rig.wait_active(title, timeout, poll))


def no_window(title, within=1.0):
    def run(s):
        time.sleep(within * R.SLOW)
        if s.rig.windows(title):
            raise Failure("a window %r appeared" % title)
    return Step("no window %r appears" % title, run)


def message_box(then_key="Return", timeout=10):
    """A message box of the main window (it bears the main window's title) is
    shown and active; closed with a key."""
    def run(s):
        def box():
            # The main window may show first: a box is the one over it.
            ids = [w for w in s.rig.windows(MAIN) if w != s.rig.main_window and s.rig.transient(w)]
            active = s.rig.active_window()
            return active if active in ids else None
        wait_until("a message box to be active", box, timeout)
        if then_key:
            s.rig.key(then_key)
    return Step("a message box is shown; %s closes it" % then_key, run)


# ---- what was said and heard ----

def said(text, timeout=10, engine=None):
    """The next speech (after the last one matched) that hands exactly this
    text to a voice; `engine` "sapi4" (in-process) or "sapi5" (system)."""
    def run(s):
        def find():
            spoken = s.rig.speech_log.spoken()
            for i in range(s.said_cursor, len(spoken)):
                if spoken[i]["text"] == text and (engine is None or spoken[i]["engine"] == engine):
                    s.said_cursor = i + 1
                    return True
            return False
        wait_until("%r to be said%s" % (text, " by " + engine if engine else ""), find, timeout)
    return Step("said %r%s" % (text, " by " + engine if engine else ""), run)


def said_matching(pattern, count=None, timeout=10):
    """The next speech (after the last one matched) matches the pattern; with
    `count`, speech matching it was said exactly that many times in the whole
    run, a second after the first."""
    def run(s):
        rx = re.compile(pattern)

        def find():
            spoken = s.rig.speech_log.spoken()
            for i in range(s.said_cursor, len(spoken)):
                if rx.search(spoken[i]["text"]):
                    s.said_cursor = i + 1
                    return spoken[i]
            return None
        row = wait_until("speech matching %r" % pattern, find, timeout)
        if count is not None:
            time.sleep(1.0 * R.SLOW)
            found = [r for r in s.rig.speech_log.spoken() if rx.search(r["text"])]
            if len(found) != count:
                raise Failure("speech matching %r was said %d times, not %d: %s" % (
                    pattern, len(found), count, [r["text"] for r in found]))
        return row
    return Step("said something matching %r%s" % (pattern, "" if count is None else " %d time(s)" % count), run)


def not_said(text):
    def run(s):
        found = [r for r in s.rig.speech_log.spoken() if r["text"] == text]
        if found:
            raise Failure("%r was said: %s" % (text, found))
    return Step("never said %r" % text, run)


def never_said_matching(pattern):
    """No speech of the whole run so far matches the pattern."""
    def run(s):
        rx = re.compile(pattern)
        found = [r["text"] for r in s.rig.speech_log.spoken() if rx.search(r["text"])]
        if found:
            raise Failure("speech matching %r was said: %s" % (pattern, found))
    return Step("never said anything matching %r" % pattern, run)


def heard(within=2.0):
    """Sound at the null sink within this time after the last key."""
    def run(s):
        since = s.rig.keys_sent[-1][0] if s.rig.keys_sent else 0
        s.rig.wait_heard("after %s" % (s.rig.keys_sent[-1][1] if s.rig.keys_sent else "start"), since, within)
    return Step("heard within %.1f s of the last key" % within, run)


def heard_since(mark, within=3.0):
    def run(s):
        s.rig.wait_heard("after %s" % mark, s.marks[mark], within)
    return Step("heard within %.1f s after %s" % (within, mark), run)


def listened(quiet=0.5, timeout=10):
    """The user hears the speech out: the sink has been silent for `quiet`
    seconds (a run has then also ended its last wait)."""
    def run(s):
        def done():
            now = time.monotonic()
            return not s.rig.recorder.sounding(now - quiet * R.SLOW, now)
        wait_until("the speech to end", done, timeout)
    return Step("heard to the end", run)


def silent_for(seconds):
    """Nothing at the sink for this long, starting now."""
    def run(s):
        start = time.monotonic()
        time.sleep(seconds)
        loud = s.rig.recorder.sounding(start + 0.1, time.monotonic())
        if loud:
            raise Failure("sound at the sink %.2f s into a quiet stretch" % (loud[0][0] - start))
    return Step("silence for %.1f s" % seconds, run)


def tones_softer(first_key, last_key, factor):
    """The sound after the last of the keys is at most `factor` of the
    loudness of the sound after the first."""
    def run(s):
        times = [t for t, k in s.rig.keys_sent]
        t0, t1 = times[first_key], times[last_key]
        first = s.rig.recorder.loudness(t0, t0 + 0.4)
        last = s.rig.recorder.loudness(t1, t1 + 0.4)
        if first <= R.SOUND_RMS:
            raise Failure("no tone heard after the first key")
        if not 0 < last <= first * factor:
            raise Failure("tone after the last key %.0f RMS, first %.0f: not at most %.2f times as loud" % (
                last, first, factor))
    return Step("the last test tone is at most %.2f of the first one's loudness" % factor, run)


# ---- the end and the files ----

def ends(within=2.0):
    def run(s):
        code = s.rig.wait_end(within)
        if code < 0:
            raise Failure("the program died of signal %d" % -code)
    return Step("the program ends within %.1f s" % within, run)


def still_running():
    def run(s):
        if not s.rig.running():
            raise Failure("the program ended (exit code %s)" % s.rig.program.returncode)
    return Step("the program still runs", run)


def ram_kept():
    def run(s):
        now = s.rig.ram()
        before = s.ram_at_start
        if now is None:
            raise Failure("ram.dat is missing")
        if len(now) != 65536:
            raise Failure("ram.dat holds %d bytes" % len(now))
        if before is not None and now != before:
            first = next(i for i in range(65536) if now[i] != before[i])
            raise Failure("ram.dat differs from the image the run started with, first at byte %d" % first)
    return Step("ram.dat is 65536 bytes, as at the start", run)


def ram_absent():
    def run(s):
        if s.rig.ram() is not None:
            raise Failure("ram.dat was written")
    return Step("no ram.dat was written", run)


def settings_kept():
    def run(s):
        now = s.rig.settings()
        if now != s.settings_at_start:
            raise Failure("the settings file changed:\n--- before\n%r\n--- after\n%r" % (s.settings_at_start, now))
    return Step("the settings file is unchanged", run)


def settings_are(expected, timeout=3.0):
    """The settings file as a whole, by now or within the timeout: start-up
    reads and writes it once the main window shows."""
    def run(s):
        try:
            wait_until("the settings file", lambda: s.rig.settings() == expected, timeout)
        except Failure:
            raise Failure("the settings file holds %r, not %r" % (s.rig.settings(), expected))
    return Step("the settings file holds exactly %r" % expected, run)


def setting(key_name, value, timeout=2.0):
    """A key=value line in the settings file (sections aside; names without
    case), written by now or within the timeout (a menu command saves after
    its signal tones)."""
    def run(s):
        def values():
            text = (s.rig.settings() or b"").decode("cp1250")
            return [line.split("=", 1)[1] for line in text.splitlines()
                    if "=" in line and line.split("=", 1)[0].strip().lower() == key_name.lower()]
        try:
            wait_until("%s=%s in the settings file" % (key_name, value), lambda: values() == [value], timeout)
        except Failure:
            raise Failure("settings file: %s is %s, not %r\n%s" % (key_name, values() or "missing", value,
                                                                     (s.rig.settings() or b"").decode("cp1250")))
    return Step("the settings file has %s=%s" % (key_name, value), run)


def call(text, fn):
    return Step(text, fn)
