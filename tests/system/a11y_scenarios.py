"""The game through the accessibility bus, with the program's own voice off:
what a screen reader is given (pyatspi's view), and what Orca says of it."""

from a11y import (VOICE_AND_BRAILLE_OFF, VOICE_OFF, braille_holds, caret_on_line, deleted_at_start, focused,
                  inserted, orca, orca_says, orca_transcript, other_orca, other_orca_untouched, program_silent,
                  screen_reader_bus)
from scenarios import scenario
from steps import INPUT, SCREEN, answer, braille_display, ends, key, start
from watch_steps import (answered_before_orca_spoke, bus_continues, bus_stops, figures, first_answer,
                         launcher_ends, launcher_starts, no_launcher_started, orca_quits, orca_started,
                         session_bus_only, status, still, watch, watch_answers)

INTRO = ["hra větší menší.", "pro tavelu zpracoval jarin kolb.", "pokusím se uhádnout tvé číslo.",
         "mysli si číslo od jedné do sta a já se ho pokusím uhádnout!", "prosím odpovídej: a=ano, p=přidej, u=uber!"]


def asked(number, description=""):
    """The input dialog opens on the question about number; its answer box is named by it."""
    return focused("text", "je to%d?" % number, INPUT, description=description)


def answers(*rounds):
    """Each answer, then the next question as the screen and the dialog give it."""
    steps = []
    for (number, reply), following in zip(rounds, [n for n, _ in rounds[1:]] + [None]):
        steps.append(answer(reply))
        if following is not None:
            steps += [inserted("je to%d?" % following), asked(following)]
    return steps

scenario(
    "screen_reader.bus",
    # The number 30: seven questions, then a second round, in which the screen scrolls.
    screen_reader_bus(),
    start(settings=VOICE_OFF),
    key("ctrl+s"),
    inserted(*INTRO, "je to50?"),
    asked(50, description=" ".join(INTRO)),
    *answers((50, "u"), (25, "p"), (37, "u"), (31, "u"), (28, "p"), (29, "p"), (30, "a")),
    inserted("chceš ještě hrát?", "0 =ano, 1 =ne"),
    focused("text", "0 =ano, 1 =ne", INPUT, description="chceš ještě hrát?"),
    answer("0"),
    # Rows 22 and 23, the question and the blank line after it: the screen
    # scrolls by three lines, taken away at its start.
    deleted_at_start(),
    inserted(*INTRO[3:5], "je to50?"),
    asked(50, description=" ".join(INTRO[3:5])),
    # The review: its caret is where the review stands.
    key("Down"),
    focused("text", SCREEN, SCREEN),
    key("Down"), caret_on_line(INTRO[4], SCREEN),
    key("Down"), caret_on_line("je to50?", SCREEN),
    key("Up"), caret_on_line(INTRO[4], SCREEN),
    key("Escape"),
    focused("text", "je to50?", INPUT),
    answer("a"),
    focused("text", "0 =ano, 1 =ne", INPUT, description="chceš ještě hrát?"),
    answer("1"),
    inserted("konec programu.", "hotovo"),
    program_silent(),
    key("alt+F4"), ends(within=2.0),
)

def with_orca(beside_another=False):
    """Orca, not the program, says the lines and the questions, and drives the
    braille display; beside_another: while another Orca of the same user runs,
    which is still running at the end."""
    return [
        screen_reader_bus(),
        braille_display(cells=80),
        *([other_orca()] if beside_another else []),
        orca(),
        start(settings=VOICE_AND_BRAILLE_OFF),
        # As a user does, the game starts once Orca has told the window and its screen.
        orca_says("Obrazovka"),
        key("ctrl+s"),
        # The dialog with what the game printed before the question, then the answer box by the question.
        orca_says("Vlož data dialog " + " ".join(INTRO)),
        orca_says("je to50?"),
        braille_holds("je to50?"),
        answer("u"),
        orca_says("je to25?"),
        # The review: Orca tells the window, then its text with the line the
        # caret starts on; as a user does, the next key waits for that (a key
        # pressed before it lands on the position Orca saves as already read,
        # and Orca says nothing of it). Then Orca reads the line the caret moved to.
        key("Down"),
        orca_says("Obrazovka"),
        orca_says(INTRO[0]),
        key("Down"),
        orca_says(INTRO[1]),
        braille_holds(INTRO[1]),
        key("Escape"),
        answer("a"),
        orca_says("chceš ještě hrát?"),
        orca_says("0 =ano, 1 =ne"),
        answer("1"),
        # Back in the main window: the line the caret is on, then what the run printed after the last answer.
        orca_says("hotovo"),
        orca_says("konec programu. hotovo"),
        program_silent(),
        orca_transcript(),
        key("alt+F4"), ends(within=2.0),
        *([other_orca_untouched()] if beside_another else []),
    ]


scenario("screen_reader.orca", *with_orca())
scenario("screen_reader.orca-beside-another", *with_orca(beside_another=True))


# ---- the screen reader watch on its own ----

def orca_comes_and_goes(times):
    """Orca started and quit, each answered within a second: from Orca's
    first speech (what it does before is its own start-up) and from its end."""
    steps = []
    for _ in range(times):
        steps += [orca_started(),
                  watch_answers(True, readers=1, within=1.0, measure="Orca's first speech to yes (ms, negative: before)"),
                  answered_before_orca_spoke(),
                  orca_quits(),
                  watch_answers(False, readers=0, within=1.0, measure="Orca's end to no (ms)")]
    return steps


scenario(
    "screen_reader.watch",
    screen_reader_bus(),
    # Another Orca of this user, on another desktop with buses of its own: not ours.
    other_orca(),
    watch(),
    first_answer(False),
    # Another assistive tool sets IsEnabled: no proof of a screen reader.
    status("IsEnabled", True),
    watch_answers(False, enabled=True, within=1.0),
    *orca_comes_and_goes(3),
    # The desktop's screen-reader switch, without any screen reader running.
    status("ScreenReaderEnabled", True),
    watch_answers(True, desktop=True, within=1.0, measure="ScreenReaderEnabled to yes (ms)"),
    status("ScreenReaderEnabled", False),
    watch_answers(False, desktop=False, within=1.0, measure="ScreenReaderEnabled off to no (ms)"),
    still(False),
    other_orca_untouched(),
    figures(),
)

scenario(
    "screen_reader.watch-buses",
    # No accessibility bus at all: "no", and the watch starts none.
    session_bus_only(),
    watch(),
    first_answer(False),
    no_launcher_started(),
    # The launcher comes later, as in a session still starting.
    launcher_starts(),
    status("ScreenReaderEnabled", True),
    watch_answers(True, desktop=True, within=1.0),
    launcher_ends(),
    watch_answers(False, desktop=False, within=1.0),
    # Back, the launcher tells the setting the desktop keeps.
    launcher_starts(),
    watch_answers(True, desktop=True, within=1.0),
    status("ScreenReaderEnabled", False),
    watch_answers(False, desktop=False, within=1.0),
    orca_started(),
    watch_answers(True, readers=1, within=1.0),
    # The accessibility bus hangs while Orca runs: Orca cannot read the
    # program's windows any more, so the program speaks.
    bus_stops("accessibility"),
    watch_answers(False, within=2.0, measure="accessibility bus stopped to no (ms)"),
    bus_continues("accessibility"),
    watch_answers(True, readers=1, within=3.0),
    # A session bus that does not answer when the watch starts: "no" within
    # the call's bound; once it answers again, the watch finds the desktop's state.
    bus_stops("session"),
    watch("second"),
    first_answer(False, name="second", measure="start-up to the first answer, session bus hung (ms)"),
    bus_continues("session"),
    watch_answers(True, readers=1, within=3.0, name="second"),
    figures(),
)
