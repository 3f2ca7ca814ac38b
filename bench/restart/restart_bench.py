#!/usr/bin/env python3
"""Restart benchmark: lines lost or doubled across restarts in place, and the gap without intake.

Starts the real `logvane --no-window` (a copy in a temporary folder, as in intake_bench.py),
sends a stream of numbered, stamped datagrams with `logvane-send --load` at --rate lines a
second, restarts the monitor with SIGUSR1 --restarts times during the stream (waiting each time
for the fresh start's line on stderr), then stops it and counts the numbers in the log files:
lost (sent, in no file), doubled (in the files more than once), and for each restart the gap
without intake: the time stamp of the first line taken after the fresh start line minus that of
the last line taken before the stop line. A reference run sends the same stream without any
restart: what this machine loses at that rate anyway. Target: no line lost or doubled, every gap
under 300 ms.

Pass --logvane to measure another build (the old binary ends on SIGUSR1).
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "intake"))
from intake_bench import Monitor, folder_bytes  # noqa: E402

STAMP_RE = re.compile(rb"^\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\]:")
LOAD_RE = re.compile(rb"^\[\d\d:\d\d:\d\d\.\d\d\d\]:(\d{10})x*$")
TARGET_GAP_MS = 300.0


def stamp_ms(line):
    m = STAMP_RE.match(line)
    if not m:
        return None
    h, mi, s, ms = (int(g) for g in m.groups())
    return ((h * 60 + mi) * 60 + s) * 1000 + ms


def read_files(folder):
    """Numbers seen (with repeats) and the gaps around each stop/start pair, in ms."""
    numbers, gaps = [], []
    last_line_ms = None   # stamp of the last load line
    gap_from = None       # set at a stop line: the last load line before it
    waiting_start = False
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            for raw in f:
                line = raw.rstrip(b"\r\n")
                m = LOAD_RE.match(line)
                if m:
                    numbers.append(int(m.group(1)))
                    now = stamp_ms(line)
                    if gap_from is not None and not waiting_start:
                        gaps.append((now - gap_from) % 86400000)
                        gap_from = None
                    last_line_ms = now
                elif b"Logging Stop" in line:
                    gap_from, waiting_start = last_line_ms, True
                elif b"Logging Start" in line:
                    waiting_start = False
    return numbers, gaps


def run(args, restarts):
    work = tempfile.mkdtemp(prefix="logvane-restart-")
    try:
        mon = Monitor(args.logvane, work)
        count = int(args.rate * args.seconds)
        sender = subprocess.Popen(
            [args.sender, "--load", "-p", str(mon.port), "-n", str(count), "-r", str(args.rate),
             "-z", str(args.size), "--stamp"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ended_early = None
        t0 = time.monotonic()
        for i in range(restarts):
            time.sleep(max(0.0, t0 + (i + 1) * args.seconds / (restarts + 1) - time.monotonic()))
            if mon.proc.poll() is not None:
                ended_early = mon.proc.returncode
                break
            mon.proc.send_signal(signal.SIGUSR1)
            while True:
                line = mon.proc.stderr.readline()
                if not line or b"press Ctrl-C" in line:
                    break
        sender.communicate(timeout=args.seconds + 60)
        want = count * (15 + args.size - 1 + 2)
        last, changed = -1, time.monotonic()
        while time.monotonic() - changed < 1.0:
            size = folder_bytes(mon.folder)
            if size != last:
                last, changed = size, time.monotonic()
            if size >= want:
                break
            time.sleep(0.01)
        if mon.proc.poll() is None:
            rc = mon.stop()
        else:
            rc = ended_early if ended_early is not None else mon.proc.returncode
        numbers, gaps = read_files(mon.folder)
        seen = set(numbers)
        # The sender numbers its datagrams from 0.
        lost = count - len(seen & set(range(count)))
        return {"count": count, "landed": len(numbers), "lost": lost,
                "doubled": len(numbers) - len(seen), "gaps": gaps, "rc": rc}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--logvane", default=os.path.join(HERE, "../../build/bin/logvane"))
    parser.add_argument("--sender", default=os.path.join(HERE, "../../build/bin/logvane-send"))
    parser.add_argument("--rate", type=int, default=20000, help="lines per second (20000)")
    parser.add_argument("--seconds", type=float, default=8.0, help="length of the stream (8)")
    parser.add_argument("--size", type=int, default=100, help="bytes per datagram (100)")
    parser.add_argument("--restarts", type=int, default=3, help="restarts during the stream (3)")
    args = parser.parse_args()
    for tool in (args.logvane, args.sender):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing executable: {tool} (build the targets logvane and logvane-send)")
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"restart benchmark: {args.rate:,} lines/s of {args.size} bytes for {args.seconds:g} s, "
          f"one channel, loopback; load average at start {load}")
    print(f"{'run':>14} {'sent':>9} {'landed':>9} {'lost':>7} {'doubled':>8} {'exit':>5}  "
          f"gaps without intake (ms)")
    ok = True
    for label, restarts in (("reference", 0), (f"{args.restarts} restarts", args.restarts)):
        r = run(args, restarts)
        gaps = " ".join(f"{g:.0f}" for g in r["gaps"]) or "-"
        print(f"{label:>14} {r['count']:>9,} {r['landed']:>9,} {r['lost']:>7,} "
              f"{r['doubled']:>8,} {r['rc']!s:>5}  {gaps}")
        if restarts:
            ok = (r["lost"] == 0 and r["doubled"] == 0 and len(r["gaps"]) == restarts
                  and max(r["gaps"]) < TARGET_GAP_MS)
            worst = max(r["gaps"]) if r["gaps"] else float("nan")
            print(f"restarts: lost {r['lost']}, doubled {r['doubled']}, longest gap {worst:.0f} ms "
                  f"= {worst / TARGET_GAP_MS:.2f} of the {TARGET_GAP_MS:.0f} ms target: "
                  f"{'met' if ok else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
