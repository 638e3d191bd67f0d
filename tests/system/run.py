#!/usr/bin/python3
"""Runs one scenario of scenarios.py on a desktop of its own.

    run.py --tavela build/src/tavela --data build/data --source . \
           --artifacts build/tests/system-artifacts SCENARIO
    run.py --install-from build --source . --artifacts ... installed.SCENARIO
    run.py --installed /usr --source . --artifacts ... installed.SCENARIO

The installed program's scenarios (installed.py) run as a user who may not
write where it is installed; those named "wayland." run on a Wayland desktop
(wayland.py), the others on an X one.

On a failure the screen, the speech log, the program's output, the settings
file and the memory image are kept under the artifacts folder.
"""

import argparse
import os
import signal
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import rig as R  # noqa: E402
from installed import INSTALLED_SCENARIOS, InstalledRig  # noqa: E402
from scenarios import DESKTOPS, SCENARIOS  # noqa: E402
from steps import State  # noqa: E402
from wayland import WaylandRig  # noqa: E402

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                   "WARNING: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavela")
    parser.add_argument("--data")
    parser.add_argument("--install-from", help="a build tree to install into a fresh prefix")
    parser.add_argument("--installed", help="the prefix where the program is installed")
    parser.add_argument("--source", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--list", action="store_true")
    # Below CTest's timeout, so that a stuck scenario still ends its desktop,
    # sound server and program (CTest's own kill would leave them running).
    parser.add_argument("--deadline", type=float, default=100)
    parser.add_argument("scenario", nargs="?")
    args = parser.parse_args()
    installed = bool(args.install_from or args.installed)
    table = INSTALLED_SCENARIOS if installed else SCENARIOS
    if args.list or not args.scenario:
        print("\n".join(table))
        return 0
    steps = table[args.scenario]
    if installed:
        rig = InstalledRig(args.scenario, args.installed and os.path.abspath(args.installed),
                           args.install_from and os.path.abspath(args.install_from),
                           os.path.abspath(args.source), os.path.abspath(args.artifacts))
    else:
        if not args.tavela or not args.data:
            parser.error("--tavela and --data name the program to run")
        desktop = WaylandRig if args.scenario.startswith("wayland.") else R.Rig
        rig = desktop(args.scenario, os.path.abspath(args.tavela), os.path.abspath(args.data),
                    os.path.abspath(args.source), os.path.abspath(args.artifacts))
    rig.screen_size = DESKTOPS.get(args.scenario, rig.screen_size)
    state = State(rig)
    failed = False

    def give_up(signum, frame):
        raise R.Failure("the scenario ran out of time (signal %d)" % signum)
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.alarm(int(args.deadline))
    try:
        rig.start_desktop()
        rig.start_sound()
        for number, step in enumerate(steps, 1):
            R.log("%2d. %s" % (number, step))
            step(state)
        R.log("passed")
        signal.alarm(0)
    except Exception as e:  # a failed step or a broken rig: both fail the test with the evidence kept
        failed = True
        R.log("FAILED:", e)
        if not isinstance(e, R.Failure):
            traceback.print_exc()
        try:
            print("screenshot:", rig.screenshot("failure.png"))
        except Exception as shot_error:
            print("no screenshot:", shot_error)
    finally:
        signal.alarm(0)
        # Every start's output, for the sanitizer build's reports.
        outputs = []
        for i in range(1, rig.runs + 1):
            p = os.path.join(rig.top, "program-%d.out" % i)
            if os.path.exists(p):
                with open(p, "rb") as f:
                    outputs.append(f.read().decode(errors="replace"))
        reports = [o for o in outputs if any(m in o for m in SANITIZER_MARKS)]
        if reports:
            failed = True
            R.log("FAILED: the sanitizers reported")
        if failed:
            rig.keep_evidence()
            print("---- speech log (last 40) ----")
            for r in rig.speech_log.lines()[-40:]:
                print("%8.3f %-6s %-9s %-12s %s" % (r["t"], r["engine"], r["call"], r["flags"], r["text"]))
            print("---- program output ----")
            print("\n".join(outputs)[-6000:])
            print("evidence kept in", rig.artifacts)
        rig.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
