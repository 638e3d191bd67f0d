#!/usr/bin/python3
"""Short bursts heard just before a key's echo through the system voice.

Each typed key stops the voice and then speaks the key's echo. A stop that
reaches speech-dispatcher while nothing sounds can make its audio output stop
and start again, heard as a click of a few milliseconds before the echo. This
counts, at the PulseAudio null sink, the echoes preceded by such a burst: a
run of at most two loud 10 ms blocks, then silence, then the echo itself.
`spd-say` speaking the same letters is measured in the same loop as a peer.

    /usr/bin/python3 bench/echo_clicks.py --tavela build/src/tavela --data build/data --keys 100

Runs on the system tests' rig (tests/system/rig.py), as bench/sink_latency.py.
"""

import argparse
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))
sys.path.insert(0, here)

import steps as S  # noqa: E402
from sink_latency import open_rig, wait_quiet  # noqa: E402

LOUD = 200.0
WINDOW = 0.6  # seconds after the key in which the echo is looked for
LETTERS = "asdfjkl"


def runs(rec, start, end):
    """The loud runs between start and end, as (first block time, blocks)."""
    blocks = [(b[0], b[1]) for b in rec.window(start, end)]
    found, current = [], None
    for t, rms in blocks:
        if rms > LOUD:
            if current is None:
                current = [t, 0]
            current[1] += 1
        elif current is not None:
            found.append(tuple(current))
            current = None
    if current is not None:
        found.append(tuple(current))
    return found


def count_clicks(rec, say, keys, label):
    clicks, heard = 0, 0
    for i in range(keys):
        wait_quiet(rec)
        t = say(i)
        time.sleep(WINDOW)
        found = runs(rec, t, t + WINDOW)
        if not found:
            continue
        heard += 1
        if len(found) > 1 and found[0][1] <= 2:
            clicks += 1
    print("%-14s %d of %d echoes heard had a burst before them" % (label, clicks, heard), flush=True)
    return clicks, heard


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavela", default="build/src/tavela")
    parser.add_argument("--data", default="build/data")
    parser.add_argument("--keys", type=int, default=100)
    args = parser.parse_args()
    rig, xt = open_rig("echo-clicks", args)
    try:
        state = S.State(rig)
        rig.prepare(settings=S.QUICK_SYSTEM_VOICE, ram=S.ram_image())
        S.start(settings=None, ram=False)(state)
        time.sleep(3)
        rig.key("ctrl+s")
        S.hurry_to(S.INPUT)(state)
        time.sleep(1)
        count_clicks(rig.recorder, lambda i: xt.tap(LETTERS[i % len(LETTERS)])[0], args.keys, "system voice")
        rig.program.kill()
        rig.program.wait()

        env = dict(rig.pulse_env(), SPEECHD_ADDRESS="unix_socket:" + rig.speechd_socket)

        def spd(i):
            t = time.monotonic()
            subprocess.Popen(["spd-say", "-l", "cs", LETTERS[i % len(LETTERS)]], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
            return t

        count_clicks(rig.recorder, spd, args.keys, "spd-say")
        print("load average after:", open("/proc/loadavg").read().strip(), flush=True)
    finally:
        rig.stop()


if __name__ == "__main__":
    main()
