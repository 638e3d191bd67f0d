"""The game through the accessibility bus, with the program's own voice off:
what a screen reader is given (pyatspi's view), and what Orca says of it."""

from a11y import (VOICE_AND_BRAILLE_OFF, VOICE_OFF, braille_holds, caret_on_line, deleted_at_start, focused,
                  inserted, orca, orca_says, orca_transcript, other_orca, other_orca_untouched, program_silent,
                  screen_reader_bus)
from scenarios import scenario
from steps import INPUT, SCREEN, answer, braille_display, ends, key, start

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
