"""The scenarios, each a table of steps as a user would take them.

Czech is the language unless a scenario changes it: the input dialog is
"Vlož data", its exit button "U&končit program" (Alt+K), the Program menu
"&Program" with "Kon&ec" (Alt+P, E), the virtual screen "Obrazovka".
"""

from steps import *  # noqa: F401,F403  (the table vocabulary)
import os
import re

from rig import Failure, wait_until
from steps import INPUT, MAIN, SCREEN, QUICK, QUICK_SYSTEM_VOICE, ram_image

SCENARIOS = {}
# The desktop's size where a scenario needs another than the rig's.
DESKTOPS = {}


def scenario(name, *steps):
    SCENARIOS[name] = list(steps)


def question(number):
    return [said("je to"), said(str(number))]


# ---- the whole game ----

scenario(
    "game.typed",
    # The number 30; one answer that is no number, then a second round.
    start(),
    key("ctrl+s"), heard(within=1.5),
    said("hra větší menší."),
    *question(50), answer("u"),
    *question(25), answer("p"),
    *question(37), answer("u"),
    *question(31), answer("u"),
    *question(28), answer("p"),
    *question(29), answer("p"),
    *question(30), answer("a"),
    said("chceš ještě hrát?"), answer("x"),
    said("Prosím přepiš"), answer("0"),
    said("mysli si číslo od jedné do sta a já se ho pokusím uhádnout!"),
    *question(50), answer("a"),
    said("chceš ještě hrát?"), answer("1"),
    said("konec programu."), said("hotovo"), heard(within=2.0), listened(),
    active(MAIN),
    key("alt+F4"), ends(within=2.0),
    ram_kept(), settings_kept(),
)

P, A, U = ("f", "d", "s", "j"), ("f",), ("f", "s", "l")
NUMBER_SIGN, ONE = ("s", "j", "k", "l"), ("f",)
scenario(
    "game.braille",
    # The number 100 with braille chords: F D S J K L are dots 1 to 6.
    start(),
    key("ctrl+b"), heard(within=1.0), setting("braillekeys", "1"),
    key("ctrl+s"),
    *question(50), braille_answer(P),
    *question(75), braille_answer(P),
    *question(88), braille_answer(P),
    *question(94), braille_answer(P),
    *question(97), braille_answer(P),
    *question(99), braille_answer(P),
    *question(100), braille_answer(A),
    said("chceš ještě hrát?"), braille_answer(NUMBER_SIGN, ONE),
    said("konec programu."), said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(within=2.0), ram_kept(),
)


# ---- every way to end, with the system voice connected and in use ----

def ending(name, steps_to_end):
    """Two rows: the system voice connected but not in use, then in use; each
    row ends within 2 s, leaves the memory image as it was and the settings
    file untouched."""
    rows = SCENARIOS.setdefault("end." + name, [])
    for settings in (QUICK, QUICK_SYSTEM_VOICE):
        rows += [start(settings=settings)] + list(steps_to_end) + [ends(within=2.0), ram_kept(), settings_kept()]
        # The next row's start() copies the files anew.
        rows.append(call("the folder prepared afresh for the next row", lambda s: setattr(s, "prepared", False)))


ending("exit-idle", [key("alt+p"), key("e")])
ending("exit-during-run", [key("ctrl+s"), said("hra větší menší."), key("alt+p"), key("e")])
ending("exit-button-alt-k", [key("ctrl+s"), hurry_to(INPUT), key("alt+k")])
ending("exit-button-tab-space", [key("ctrl+s"), hurry_to(INPUT), key("Tab"), key("Tab"), pause(0.3), key("space")])
ending("alt-f4-main-idle", [key("alt+F4")])
ending("alt-f4-main-during-run", [key("ctrl+s"), said("hra větší menší."), key("alt+F4")])
ending("alt-f4-input-dialog", [key("ctrl+s"), hurry_to(INPUT), key("alt+F4")])
ending("close-box-idle", [close_box(MAIN)])
ending("close-box-during-run", [key("ctrl+s"), said("hra větší menší."), close_box(MAIN)])
ending("close-box-input-dialog", [key("ctrl+s"), hurry_to(INPUT), close_box(INPUT)])
# The main window is blocked by the input dialog: the window manager's close
# request still ends the run and the process.
ending("close-box-main-input-waits", [key("ctrl+s"), hurry_to(INPUT), close_box(MAIN)])


# ---- the virtual screen ----

scenario(
    "review.after-run-and-in-dialog",
    start(),
    key("ctrl+s"), hurry_to(INPUT),
    # From the input dialog during a run.
    key("Down"), active(SCREEN), said("Obrazovka"), heard(within=1.0),
    key("Escape"), said("konec obrazovky"), active(INPUT),
    answer("a"), said("chceš ještě hrát?"), answer("1"), said("hotovo"), listened(),
    # From the main window after the run: the screen's first line is read.
    active(MAIN), key("Up"), active(SCREEN), said("Obrazovka"),
    key("Down"), said_matching(r"^pro tavelu zpracoval jarin kolb\. *$"),
    key("F2"), said("řádek 2, sloupec 1"),
    key("Escape"), said("konec obrazovky"), active(MAIN),
    key("alt+F4"), ends(), ram_kept(), settings_kept(),
)

scenario(
    "review.forbidden-by-memory-image",
    start(ram=ram_image(review_forbidden=True)),
    key("ctrl+s"), hurry_to(INPUT),
    key("Down"), no_window(SCREEN), not_said("Obrazovka"),
    answer("a"), said("chceš ještě hrát?"), answer("1"), said("hotovo"), listened(),
    active(MAIN), key("Up"), no_window(SCREEN), not_said("Obrazovka"),
    key("alt+F4"), ends(), ram_kept(),
)


# ---- the settings dialogs and the voice dialog, by keys only ----

ENVIRONMENT = "Nastavení prostředí"
scenario(
    "dialogs.language-change",
    start(),
    key("ctrl+e"), active(ENVIRONMENT), key("Down"), key("Return"),
    # The notice comes in the language just chosen; the box bears the main window's title.
    message_box(), active(MAIN), setting("language", "2000"),
    key("alt+F4"), ends(),
    restart(window="tavela - Tavela Basic Interpreter"),
    key("alt+F4"), ends(),
)

scenario(
    "dialogs.language-cancel",
    # Cancel keeps the language the dialog opened with: the virtual screen
    # still says "Obrazovka", and nothing is written.
    start(),
    key("ctrl+e"), active(ENVIRONMENT), key("Down"), key("Escape"), active(MAIN),
    settings_kept(),
    key("ctrl+s"), hurry_to(INPUT),
    key("Down"), active(SCREEN), said("Obrazovka"), key("Escape"), said("konec obrazovky"),
    active(INPUT), answer("a"), said("chceš ještě hrát?"), answer("1"), said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(), not_said("Screen"),
)

SOUNDS = "Nastavení zvuků"
scenario(
    "dialogs.sound-volume",
    # Tab to the volume bar; each step down plays a test tone, 24 steps make
    # it 24 dB softer (the bar moves in decibels).
    start(),
    key("ctrl+d"), active(SOUNDS), key("Tab"), key("Tab"),
    *[key("Left") for _ in range(25)], pause(0.5),
    tones_softer(-25, -1, 0.2),
    key("Return"), active(MAIN), setting("sndvolume", "-2500"),
    key("alt+F4"), ends(),
)

SILENT_WITH_VOICE = (b"[voice]\nvoiceallowed=0\nperson=Czech\npitch=30\nspeed=300\nvolume=200\n")
scenario(
    "dialogs.voice-off-and-on-keeps-voice",
    start(settings=SILENT_WITH_VOICE),
    key("ctrl+d"), active(SOUNDS), key("space"), key("Return"), active(MAIN),
    setting("voiceallowed", "1"),
    setting("person", "Czech"), setting("pitch", "30"), setting("speed", "300"), setting("volume", "200"),
    key("alt+F4"), ends(),
)

scenario(
    "dialogs.enter-on-focused-button",
    # Enter on a button that has the focus presses that button (Cancel here,
    # which saves nothing; the exit button, which ends the program).
    start(),
    key("ctrl+d"), active(SOUNDS), key("space"), key("Tab"), key("Tab"), key("Tab"), key("Tab"), key("Return"),
    active(MAIN), settings_kept(),
    key("ctrl+e"), active(ENVIRONMENT), key("Down"), key("Tab"), key("Tab"), key("Return"),
    active(MAIN), settings_kept(),
    key("ctrl+s"), hurry_to(INPUT), type_("p"), key("Tab"), key("Tab"), said("Ukončit program"),
    key("Return"), ends(within=2.0), ram_kept(), settings_kept(),
)

scenario(
    "settings.hand-edit-kept",
    # A section added by hand while the program runs stays, byte for byte,
    # when the program writes a setting of its own.
    start(),
    hand_edit(b"; added by hand\n[braille]\ndisplay=0\n"),
    key("ctrl+b"), setting("braillekeys", "1"),
    # The braille keyboard's switch saves the general settings (the sounds' too).
    settings_are(QUICK + b"; added by hand\n[braille]\ndisplay=0\n"
                 b"\n[sounds]\ntavelasounds=1\nsndvolume=0\n\n[keyboard]\nbraillekeys=1\n"),
    key("alt+F4"), ends(),
)

VOICE = "Nastavení hlasu"


def next_voice_said():
    """Down in the voice list speaks the next voice's name; it is remembered."""
    def run(s):
        def find():
            spoken = s.rig.speech_log.spoken()
            return spoken[s.said_cursor:] and spoken[s.said_cursor]
        row = wait_until("a voice name to be said", find, 10)
        s.said_cursor += 1
        s.marks["voice"] = row["text"]
    return call("the next voice's name is said", run)


def voice_saved():
    return call("the settings file names the chosen voice",
                lambda s: setting("person", s.marks["voice"])(s))


def voice_announced():
    return call("the dialog announces the chosen voice",
                lambda s: said_matching(r"Hlasy %s$" % re.escape(s.marks["voice"]))(s))


scenario(
    "dialogs.voice-chosen-kept-after-restart",
    start(),
    key("ctrl+h"), active(VOICE), said("Nastavení hlasu"), said_matching(r"Hlasy Czech$"),
    key("Down"), next_voice_said(),
    key("Return"), said("Hlas vybrán."), active(MAIN), voice_saved(),
    key("alt+F4"), ends(),
    restart(), key("ctrl+h"), active(VOICE), said("Nastavení hlasu"), voice_announced(),
    key("Escape"), active(MAIN), key("alt+F4"), ends(),
)


scenario(
    "dialogs.voice-closed-at-once-opens-again",
    # Escape pressed as soon as the dialog shows, twice over: the dialog
    # still opens at the next Ctrl+H and speaks.
    start(),
    key("ctrl+h"), active(VOICE, poll=0.01), key("Escape"), active(MAIN),
    key("ctrl+h"), active(VOICE, poll=0.01), key("Escape"), active(MAIN),
    key("ctrl+h"), active(VOICE), said_matching(r"Hlasy Czech$"),
    key("Escape"), active(MAIN), key("alt+F4"), ends(),
)

# ---- typing on the Czech keyboard ----

scenario(
    "typing.dead-keys-cz",
    # On the Czech layout, characters composed with the dead acute and caron
    # keys are spoken as typed keys are, with their key texts.
    layout("cz"),
    start(),
    key("ctrl+s"), hurry_to(INPUT),
    key("scaron"), said("eš"),
    key("dead_acute"), key("o"), said("dlouhé ó"),
    key("dead_caron"), key("d"), said("ďé"),
    key("dead_caron"), key("t"), said("ťé"),
    key("dead_caron"), key("n"), said("eň"),
    key("alt+F4"), ends(), ram_kept(),
)


# ---- start-up ----

scenario(
    "startup.first-without-settings",
    start(settings=None, ram=False),
    # Speech is allowed where a voice is installed, and only that is written.
    settings_are(b"[voice]\r\nvoiceallowed=1\r\n"),
    key("ctrl+s"), heard(within=2.0), said("hra větší menší."),
    hurry_to(INPUT), answer("a"), said("chceš ještě hrát?"), answer("1"), said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(),
)

scenario(
    "startup.without-sounds-dat",
    start(drop=("sounds.dat",), window=None),
    message_box(), ends(within=2.0), ram_kept(),
)

scenario(
    "startup.broken-braille-table",
    # A table that cannot be read is reported, heard as well as shown, and
    # every step that does not need it still runs: the key echo speaks "á"
    # for a. (Every line of a readable table means something, so only an
    # unreadable one is broken.)
    start(replace={"czech.tbt": None}, window=None),
    message_box(), said_matching(r"czech\.tbt", count=1), active(MAIN),
    key("ctrl+s"), hurry_to(INPUT), type_("a"), said("á"),
    key("Return"), said("chceš ještě hrát?"), answer("1"), said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(),
)

scenario(
    "startup.settings-folder-read-only",
    # Nothing can be saved; the game starts all the same.
    start(settings=None, read_only_bin=True, window=None),
    message_box(), active(MAIN),
    key("ctrl+s"), said("hra větší menší.", timeout=15), hurry_to(INPUT),
    answer("a"), said("chceš ještě hrát?"), answer("1"), said("hotovo"), listened(),
    active(MAIN), key("alt+F4"), ends(),
)


# ---- files that are not what they should be ----

# A file the program reads, swapped for a FIFO, a folder or a huge sparse file:
# the window comes all the same, and the report is said with the reason in
# the user's words (Czech here); nothing waits for a FIFO's writer.
NOT_PLAIN = "není to obyčejný soubor"
HOSTILE_STARTS = [
    ("tavela.ini", "fifo", r'^Nelze přečíst soubor "tavela\.ini": ' + NOT_PLAIN + r' Použije se výchozí nastavení'),
    ("ram.dat", "fifo", r'^Nelze přečíst soubor "ram\.dat": ' + NOT_PLAIN + r'$'),
    ("czech.tbt", "fifo", r'^Nelze přečíst soubor "czech\.tbt": ' + NOT_PLAIN + r'$'),
    ("czech.tky", "fifo", r'^Nelze přečíst soubor "czech\.tky": ' + NOT_PLAIN + r'$'),
    ("sounds.dat", "fifo", r'^Nelze přečíst banku zvuků sounds\.dat: ' + NOT_PLAIN + r'$'),
    ("sounds.dat", "folder", r'^Nelze přečíst banku zvuků sounds\.dat: ' + NOT_PLAIN + r'$'),
    ("sounds.dat", "1 GB", r'^Nelze přečíst banku zvuků sounds\.dat: soubor je příliš velký$'),
]
for name, kind, report in HOSTILE_STARTS:
    scenario(
        "hostile.%s-%s" % (name.replace(".", "-"), kind.replace(" ", "")),
        hostile_file(name, kind),
        start(window=None),
        message_box(), said_matching(report, count=1), active(MAIN),
        key("ctrl+s"), said("hra větší menší.", timeout=15), hurry_to(INPUT), key("alt+F4"),
        # A memory image that could not be read is kept, and the end says so.
        *([said_matching(r"^Obraz paměti nebyl uložen: soubor \"ram\.dat\" nešel při spuštění přečíst "
                         r"\(" + NOT_PLAIN + r"\)"), message_box()] if name == "ram.dat" else []),
        ends(within=2.0),
    )

scenario(
    "hostile.data-dta-fifo",
    # The run's data file as a FIFO: the run is refused at once, and Exit ends.
    hostile_file("data.dta", "fifo"),
    start(),
    key("ctrl+s"), said_matching(r'^Nelze přečíst soubor "data\.dta": ' + NOT_PLAIN + r'$'), message_box(),
    active(MAIN), key("alt+p"), key("e"), ends(within=2.0), ram_kept(),
)

scenario(
    "hostile.czech-tky-byte-order-mark",
    # The key texts saved by an editor as UTF-8 with a mark: the mark is not
    # read out, and the keys are echoed with their Czech words.
    call("czech.tky as UTF-8 with a byte-order mark", lambda s: s.marks.update(
        tky=b"\xef\xbb\xbf" + open(os.path.join(s.rig.data_dir, "czech.tky"), "rb").read().decode("cp1250").encode())),
    call("the folder prepared with it", lambda s: hostile_file("czech.tky", s.marks["tky"])(s)),
    start(),
    key("ctrl+s"), hurry_to(INPUT), type_(","), said("čárka"), type_("@"), said("zavináč"),
    never_said_matching("\u010f\u00bb\u017c"),  # the mark read as code page 1250
    key("alt+F4"), ends(within=2.0),
)

scenario(
    "hostile.temporary-files-left-by-killed-saves",
    # A save killed before its rename leaves its temporary file; the next start
    # removes the program's own when their writer is gone, and nothing else.
    left_behind(".tavela.ini.tmpPID-3", "gone", removed=True),
    left_behind(".ram.dat.tmpPID-0", "gone", removed=True, size=65536),
    left_behind(".tavela.ini.tmpPID-0", "alive", removed=False),
    left_behind(".ram.dat.tmpPID-1", "alive", removed=False),
    left_behind(".tavela.ini.tmpPID-0.notes", "gone", removed=False),
    left_behind(".sounds.dat.tmpPID-0", "gone", removed=False),
    start(),
    left_files_judged(),
    key("alt+F4"), ends(within=2.0), ram_kept(), settings_kept(),
)

# The reason of a failed save in the user's words whatever the desktop's
# locale; the system's own words (English, or Czech UTF-8) are never spoken.
for locale_name in ("C.UTF-8", "cs_CZ.UTF-8"):
    scenario(
        "hostile.reason-under-" + locale_name.replace(".", "-"),
        language_of_desktop(locale_name),
        start(read_only_bin=True),
        key("ctrl+b"),
        said_matching(r'^Nelze zapsat soubor "tavela\.ini": (disk je jen pro čtení|přístup byl odepřen) '
                      r'Nastavení se neuloží\.$', count=1),
        message_box(), active(MAIN),
        # The system's words for EROFS and EACCES in English and Czech, and what
        # Czech UTF-8 read as code page 1250 looks like.
        never_said_matching("(?i)read-only file|permission denied|systém souborů|operace zamítnuta|hlášení systému|Ĺ|Ă"),
        key("alt+F4"), ends(within=2.0),
    )


# ---- the system voice ----

scenario(
    "system-voice.game",
    start(),
    key("ctrl+p"), heard(within=1.0), setting("SAPI5", "1"),
    key("ctrl+s"), said("hra větší menší.", engine="sapi5"), heard(within=2.0),
    said("je to", engine="sapi5", timeout=30), said("50", engine="sapi5"),
    answer("a"), said("chceš ještě hrát?", engine="sapi5"), answer("1"),
    said("konec programu.", engine="sapi5"), said("hotovo", engine="sapi5"), heard(within=3.0), listened(),
    active(MAIN), key("alt+F4"), ends(), ram_kept(),
)

def number_after_its_question(number):
    """The number was handed to the system voice only once the "je to" before
    it had ended: an earlier utterance's end (the echo the answering Enter
    cut) does not end the question's wait."""
    def run(s):
        rows = s.rig.speech_log.lines()
        said = [i for i, r in enumerate(rows) if r["engine"] == "sapi5" and r["call"] == "speak"]
        j = max((i for i in said if rows[i]["text"] == str(number)), default=None)
        i = max((k for k in said if rows[k]["text"] == "je to" and (j is None or k < j)), default=None)
        if i is None or j is None:
            raise Failure("no \"je to\" followed by %s in the speech log" % number)
        ended = [r for r in rows[i + 1:j] if r["engine"] == "speechd" and r["call"] == "end" and r["text"] == "je to"]
        if not ended:
            between = "\n".join("%.3f %s %s %s %s" % (r["t"], r["engine"], r["call"], r["flags"], r["text"])
                                 for r in rows[i:j + 1])
            raise Failure("%s was handed over %.0f ms after \"je to\", before it ended:\n%s"
                          % (number, 1000 * (rows[j]["t"] - rows[i]["t"]), between))
    return call("%s handed over only after its \"je to\" ended" % number, run)


def report_by_in_process_voice():
    """The loss is reported by the in-process voice. It is found inside a
    speech call, so it is told once no call runs (when the game waits for an
    answer); what was being said goes on in the in-process voice meanwhile."""
    def run(s):
        def find():
            spoken = s.rig.speech_log.spoken()
            return next((r for r in spoken[s.said_cursor:]
                         if r["engine"] == "sapi4" and re.search(r"služb\w* řeči", r["text"])), None)
        row = wait_until("the in-process voice to report the lost service", find, 15)
        s.marks["report"] = row["text"]
    return call("the loss is reported by the in-process voice", run)


def close_report_box():
    """The report is also shown in a box, told with it: exactly one, closed with Enter."""
    def run(s):
        boxes = wait_until("the report's box", lambda: [w for w in s.rig.windows(MAIN) if w != s.rig.main_window], 10)
        if len(boxes) > 1:
            raise Failure("%d report boxes are open" % len(boxes))
        s.rig.wait_active(MAIN)
        if s.rig.active_window() == boxes[0]:
            s.rig.key("Return")
    return call("one report box, closed with Enter", run)


def reported_once():
    def run(s):
        boxes = [w for w in s.rig.windows(MAIN) if w != s.rig.main_window]
        if boxes:
            raise Failure("another report box is open")
        times = [r for r in s.rig.speech_log.spoken() if r["text"] == s.marks["report"]]
        if len(times) != 1:
            raise Failure("the report %r was spoken %d times" % (s.marks["report"], len(times)))
    return call("the loss was reported once, no further box", run)


scenario(
    "system-voice.quick-answer",
    # Each answer typed and confirmed at once, while its letter's echo still
    # sounds: Enter cuts the echo, and the question that follows is heard whole.
    start(settings=QUICK_SYSTEM_VOICE),
    key("ctrl+s"), said("hra větší menší.", engine="sapi5"),
    said("je to", engine="sapi5", timeout=30), said("50", engine="sapi5"), answer("u"),
    said("je to", engine="sapi5"), said("25", engine="sapi5"), number_after_its_question(25), answer("p"),
    said("je to", engine="sapi5"), said("37", engine="sapi5"), number_after_its_question(37), answer("u"),
    said("je to", engine="sapi5"), said("31", engine="sapi5"), number_after_its_question(31),
    key("alt+F4"), ends(within=2.0),
)

scenario(
    "system-voice.server-killed",
    # The service dies in the middle of a prompt: one report, spoken by the
    # in-process voice; keys do not bring it back; the program can be left
    # by keyboard.
    start(settings=QUICK_SYSTEM_VOICE),
    key("ctrl+s"), said("hra větší menší.", engine="sapi5"), pause(0.3),
    kill_speech_server(),
    heard_since("killed", within=3.0),
    report_by_in_process_voice(),
    pause(1.0), close_report_box(),
    key("ctrl"), key("ctrl"), pause(1.0),
    reported_once(), still_running(),
    key("alt+F4"), ends(within=2.0), ram_kept(),
)


# ---- the sound server ----

scenario(
    "sound.server-stopped",
    # The sound server stops answering (SIGSTOP) before the start and again
    # in a game: the window shows, the game speaks and takes its answers as
    # with a lost server, and sound comes back once the server runs again.
    hold_sound_server(True),
    start(),
    key("ctrl+s"), said("hra větší menší."),
    *question(50), answer("u"),
    *question(25), hold_sound_server(False), pause(1.0), answer("p"), heard(within=1.0),
    *question(37), hold_sound_server(True), answer("u"),
    *question(31), answer("u"),
    *question(28), hold_sound_server(False), pause(1.0), answer("p"), heard(within=1.0),
    *question(29), key("alt+F4"), ends(within=2.0),
)


def reports(pattern, times):
    """Speech matching the pattern was said this many times in the whole run,
    and no box is open."""
    def run(s):
        boxes = [w for w in s.rig.windows(MAIN) if w != s.rig.main_window]
        if boxes:
            raise Failure("a box is open")
        found = [r["text"] for r in s.rig.speech_log.spoken() if re.search(pattern, r["text"])]
        if len(found) != times:
            raise Failure("%r was said %d times, not %d: %s" % (pattern, len(found), times, found))
    return call("%r said %d time(s), no box open" % (pattern, times), run)


scenario(
    "sound.unusable-wave-bank",
    # A wave bank that holds no wave: told at start-up. The first Backspace
    # tells the missing click, in a box and aloud, and the erased letter is
    # still said once the box is closed; later Backspaces say their letters
    # with no report.
    start(replace={"sounds.dat": b"not a wave bank\n" * 8}, window=None),
    message_box(), call("the main window", lambda s: setattr(s.rig, "main_window", s.rig.wait_active(MAIN))),
    key("ctrl+s"), hurry_to(INPUT),
    type_("abab"), pause(0.5),
    key("BackSpace"), message_box(), said_matching(r"'click2'"), said("bé"), active(INPUT),
    key("BackSpace"), said("á"),
    key("BackSpace"), said("bé"),
    reports(r"'click2'", 1),
    key("Return"), said("chceš ještě hrát?"), answer("1"), said("hotovo"),
    active(MAIN), key("alt+F4"), ends(),
)

# ---- the braille display ----

scenario(
    "braille.answer",
    # The display shows the question and the answer being typed, with its
    # cursor at the caret; a routing key moves the caret; the display's own
    # keyboard types into the answer.
    braille_display(),
    start(),
    key("ctrl+s"),
    said("hra větší menší."),
    *question(50),
    active(INPUT),
    braille_shows("je to50?", 9),
    type_("pu"),
    braille_shows("je to50? pu", 11),
    braille_key("Route 10"),  # on the "u"
    braille_shows("je to50? pu", 10),
    braille_key("KEY_BACKSPACE"),
    braille_shows("je to50? u", 9),
    braille_key("PassDots 0x01"),  # dot 1: "a"
    braille_shows("je to50? au", 10),
    key("Delete"),
    braille_shows("je to50? a", 10),
    key("Return"),
    said("chceš ještě hrát?"),
)


# ---- a native Wayland desktop (wayland.py) ----

scenario(
    "wayland.alt-tab",
    # Alt+Tab with the input dialog open: the keyboard stays with the dialog
    # (a dialog the desktop does not know as the main window's would lose it
    # to the window it blocks, and every key would be dropped).
    start(),
    key("ctrl+s"),
    said("hra větší menší."),
    *question(50),
    active(INPUT),
    key("alt+Tab"),
    type_("u"), said("ú"),
    key("Return"),
    *question(25),
    active(INPUT),
    key("alt+shift+Tab"),
    type_("p"), said("pé"),
    key("Return"),
    *question(37),
)

scenario(
    "wayland.menu-arrows",
    # Left and Right walk the menu bar with a menu open, on to Help and its
    # About item.
    start(),
    key("alt+p"), pause(0.5),
    key("Right"), key("Right"), key("Left"), key("Right"),
    key("Return"),
    active("O programu"),
    key("Return"),
    active(MAIN),
)


# ---- keys held down ----
# The X server repeats a held key on its own (xset r rate), as a release and a
# press with one timestamp unless a client asks for presses alone.

QUICK_BRAILLE = QUICK + b"\n[keyboard]\nbraillekeys=1\n"
VOICE_OFF_BRAILLE = b"[voice]\nvoiceallowed=0\n\n[keyboard]\nbraillekeys=1\n"
ANSWER_BOX = "je to50?"

# Keys held 3 s with the braille keyboard on, and the one character the
# answer then holds (dots 12, 1, 123). Some 80 repeats each: Qt flags most
# repeat releases by itself, so a fault shows only over many.
HELD_CHORDS = [
    (("f", "d"), "b"),
    (("f",), "a"),
    (("f", "d", "s"), "l"),
]


def held_chords(name, settings):
    rows = [braille_display(), key_repeat(250, 30), start(settings=settings),
            key("ctrl+s"), hurry_to(INPUT), braille_shows(ANSWER_BOX, 9)]
    for keys, typed in HELD_CHORDS:
        rows += [hold(keys, 3.0),
                 # Long enough for any repeat that got through to show.
                 pause(0.5), braille_shows("%s %s" % (ANSWER_BOX, typed), 10),
                 key("BackSpace"), braille_shows(ANSWER_BOX, 9)]
    rows += [key("alt+F4"), ends()]
    scenario(name, *rows)


held_chords("keys.held-chord-types-once", QUICK_BRAILLE)
held_chords("keys.held-chord-types-once-voice-off", VOICE_OFF_BRAILLE)


def answer_is(pattern):
    """The braille display shows the question and an answer matching the pattern."""
    def run(s):
        rx = re.compile(pattern)
        try:
            wait_until("the answer to match %r" % pattern, lambda: rx.fullmatch(s.rig.braille.shown()[0]), 10)
        except Failure:
            raise Failure("the braille display shows %r, not an answer matching %r" % (s.rig.braille.shown()[0],
                                                                                      pattern))
    return call("the answer matches %r" % pattern, run)


scenario(
    "keys.held-letter-repeats",
    # With the braille keyboard off a held letter types itself again and
    # again, as in any text field: 1 s at 250 ms and 30/s is some 23 letters.
    braille_display(cells=80), key_repeat(250, 30), start(),
    key("ctrl+s"), hurry_to(INPUT), braille_shows(ANSWER_BOX, 9),
    hold(("a",), 1.0), pause(0.5), answer_is(r"je to50\? a{10,}"),
    key("alt+F4"), ends(),
)


# The screen reader's scenarios (a11y_scenarios.py) join the table.
import a11y_scenarios  # noqa: E402,F401


# ---- the screen's font and the windows' sizes on the user's desktop ----

MONO_20 = "DejaVu Sans Mono,20,-1,5,50,0,0,0,0,0"
SANS_20 = "DejaVu Sans,20,-1,5,50,0,0,0,0,0"
SANS_12 = "DejaVu Sans,12,-1,5,50,0,0,0,0,0"

DESKTOPS["screen.font-20pt"] = "1920x1080"
scenario(
    "screen.font-20pt",
    # The user chose 20 pt fonts for Qt: the screen's text follows.
    qt_fonts(general=SANS_20, fixed=MONO_20),
    start(),
    key("ctrl+s"), hurry_to(INPUT), move_window(INPUT, 1600, 900), pause(0.5),
    screen_text(20, "font-20pt.png"),
    fits_screen(MAIN),
    key("alt+F4"), ends(), ram_kept(), settings_kept(),
)

scenario(
    "screen.no-fixed-font",
    # A desktop with no fixed font for Qt answers with a proportional one; the
    # screen takes a monospace family instead. The keys make it larger and
    # smaller, say so and keep it; the next start takes it again.
    qt_fonts(general=SANS_12),
    start(),
    key("ctrl+plus"), said("Velikost písma 14"), setting("fontsize", "14"),
    key("ctrl+minus"), said("Velikost písma 12"), setting("fontsize", "12"),
    key("ctrl+s"), hurry_to(INPUT), move_window(INPUT, 1000, 900), pause(0.5),
    screen_text(12, "no-fixed-font.png"),
    # From the virtual screen too; the main window's screen follows.
    key("Down"), active(SCREEN), said("Obrazovka"),
    key("ctrl+KP_Add"), said("Velikost písma 14"), setting("fontsize", "14"),
    key("Escape"), active(INPUT),
    key("alt+F4"), ends(), ram_kept(),
    restart(), active(MAIN), key("ctrl+s"), hurry_to(INPUT), move_window(INPUT, 1000, 900), pause(0.5),
    screen_text(14, "no-fixed-font-restarted.png"),
    key("alt+F4"), ends(),
)

DESKTOPS["screen.scale-2x"] = "1920x1080"
scenario(
    "screen.scale-2x",
    # Every window on a 1920x1080 screen at twice the size, with 20 pt fonts.
    qt_fonts(general=SANS_20, fixed=MONO_20),
    environment(QT_SCALE_FACTOR="2"),
    start(),
    fits_screen(MAIN),
    key("ctrl+h"), active("Nastavení hlasu"), fits_screen("Nastavení hlasu"), key("Escape"), active(MAIN),
    key("ctrl+s"), hurry_to(INPUT), fits_screen(INPUT),
    key("Down"), active(SCREEN), fits_screen(SCREEN), key("Escape"), active(INPUT),
    key("alt+F4"), ends(), ram_kept(),
)

scenario(
    "speech-log.czech-locale",
    # The speech log is written the same whatever the user's locale: under a
    # Czech LC_NUMERIC too, the rig reads its times.
    locale_installed("cs_CZ.UTF-8"),
    environment(LC_ALL="cs_CZ.UTF-8"),
    start(),
    key("ctrl+s"), said("hra větší menší."), hurry_to(INPUT),
    answer("a"), said("chceš ještě hrát?"),
    key("alt+F4"), ends(), ram_kept(),
)
