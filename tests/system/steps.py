"""Steps of a scenario table. Each step is a callable taking the Scenario
state, with a text that the run log prints before it runs."""

import re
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
            ids = [w for w in s.rig.windows(MAIN) if w != s.rig.main_window]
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


def settings_are(expected):
    def run(s):
        now = s.rig.settings()
        if now != expected:
            raise Failure("the settings file holds %r, not %r" % (now, expected))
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
