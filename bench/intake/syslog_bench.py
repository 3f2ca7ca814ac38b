#!/usr/bin/env python3
"""Syslog intake benchmark: lines per second of `logvane --syslog` beside the designed intake.

Each run starts the real `logvane` (a private copy, as intake_bench.py does) with
`--syslog udp://127.0.0.1:P --syslog tcp://127.0.0.1:Q`, sends numbered messages with
`syslog_load`, waits until the lines stop arriving in the first channel's files, stops the
monitor and counts the lines that landed (and whether each sender's numbers stayed in order).

  1. full blast over UDP: the designed format to the designed port, then RFC 5424 messages to
     the syslog port, each as fast as the sender can; lines landed per second of each (from the
     first datagram to the last line in the files) and their ratio (target >= 0.8);
  2. paced UDP syslog at --rate (default 100,000/s): lost lines (target 0), beside the designed
     intake at the same pace (what the machine loses at all at that moment);
  3. paced TCP syslog at --rate over 4 connections: lost lines and order per connection
     (target: nothing lost, in order).
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from intake_bench import Monitor, folder_bytes, proc_figures  # noqa: E402

# A designed load line, and a syslog load line ("load[c]: " then the number).
PLAIN_RE = re.compile(rb"^\[\d\d:\d\d:\d\d\.\d\d\d\]:(\d{10})x*$")
SYSLOG_RE = re.compile(rb"^\[\d\d:\d\d:\d\d\.\d\d\d\]:load\[(\d+)\]: (\d{10})x*$")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def count_lines(folder):
    """Load lines landed and whether each sender's numbers rose (per connection for TCP)."""
    landed, in_order, last = 0, True, {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            for raw in f:
                line = raw.rstrip(b"\r\n")
                m = SYSLOG_RE.match(line)
                if m:
                    key, n = int(m.group(1)), int(m.group(2))
                else:
                    m = PLAIN_RE.match(line)
                    if not m:
                        continue
                    key, n = -1, int(m.group(1))
                landed += 1
                in_order = in_order and n > last.get(key, -1)
                last[key] = n
    return landed, in_order


def run(args, mode, count, rate, connections=4):
    work = tempfile.mkdtemp(prefix="logvane-syslog-")
    try:
        udp, tcp = free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_STREAM)
        mon = Monitor(args.logvane, work, ["--syslog", f"udp://127.0.0.1:{udp}",
                                           "--syslog", f"tcp://127.0.0.1:{tcp}"])
        port = {"plain": mon.port, "udp": udp, "tcp": tcp}[mode]
        cpu0, _ = proc_figures(mon.proc.pid)
        t0 = time.monotonic()
        sent = subprocess.run([args.load, f"--{mode}", "-p", str(port), "-n", str(count),
                               "-r", str(rate), "-z", str(args.size), "-c", str(connections)],
                              capture_output=True, text=True)
        if sent.returncode != 0:
            sys.exit(f"syslog_load failed: {sent.stderr}")
        m = re.search(r"in ([\d.]+) s", sent.stdout)
        send_s = float(m.group(1)) if m else 0.0
        # Wait until nothing grew for 2 s; the last growth is when the last line landed.
        last_size, last_change = -1, time.monotonic()
        while time.monotonic() - last_change < 2.0:
            size = folder_bytes(mon.folder)
            if size != last_size:
                last_size, last_change = size, time.monotonic()
            time.sleep(0.005)
        elapsed = max(last_change - t0, 1e-9)
        cpu1, hwm = proc_figures(mon.proc.pid)
        rc = mon.stop()
        landed, in_order = count_lines(mon.folder)
        return {"count": count, "send_s": send_s, "landed": landed, "in_order": in_order,
                "per_s": landed / elapsed, "cpu": cpu1 - cpu0, "hwm": hwm, "rc": rc}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def row(label, r):
    lost = r["count"] - r["landed"]
    print(f"{label:<34} {r['count']:>10,} {r['send_s']:>7.2f} {r['landed']:>10,} {lost:>8,} "
          f"{r['per_s']:>12,.0f} {'yes' if r['in_order'] else 'NO':>6} {r['cpu']:>6.2f} "
          f"{r['hwm'] / 1024.0:>7.1f} MiB {r['rc']:>4}")
    sys.stdout.flush()
    return lost


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--logvane", default=os.path.join(here, "../../build/bin/logvane"))
    parser.add_argument("--load", default=os.path.join(here, "../../build/bench/syslog_load"))
    parser.add_argument("--size", type=int, default=100, help="text bytes per message")
    parser.add_argument("--blast-count", type=int, default=2000000,
                        help="messages of each full-blast run (default 2,000,000)")
    parser.add_argument("--rate", type=int, default=100000, help="paced rate (default 100,000/s)")
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each paced run")
    parser.add_argument("--rounds", type=int, default=3,
                        help="full-blast pairs; the ratio is taken of the medians (default 3)")
    args = parser.parse_args()
    for tool in (args.logvane, args.load):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing executable: {tool} (build the targets logvane and syslog_load)")
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"syslog intake benchmark: {args.size}-byte texts, one channel, loopback; "
          f"load average at start {load}")
    print(f"{'run':<34} {'sent':>10} {'send s':>7} {'landed':>10} {'lost':>8} {'lines/s':>12} "
          f"{'order':>6} {'cpu s':>6} {'peak RSS':>11} {'exit':>4}")
    designed, syslog = [], []
    for _ in range(args.rounds):
        designed.append(run(args, "plain", args.blast_count, 0))
        row("UDP full blast, designed format", designed[-1])
        syslog.append(run(args, "udp", args.blast_count, 0))
        row("UDP full blast, RFC 5424 (--syslog)", syslog[-1])

    def median(runs):
        return sorted(r["per_s"] for r in runs)[len(runs) // 2]

    if args.rounds > 0:
        ratio = median(syslog) / median(designed)
        print(f"full blast: syslog {median(syslog):,.0f} lines/s, designed {median(designed):,.0f} "
              f"lines/s (medians of {args.rounds}): ratio {ratio:.2f} (target >= 0.80) "
              f"{'met' if ratio >= 0.8 else 'NOT MET'}")

    paced = int(args.rate * args.seconds)
    # The designed intake at the same pace, just before: what this machine loses at all now.
    lost_ref = row(f"UDP designed at {args.rate:,}/s", run(args, "plain", paced, args.rate))
    lost_udp = row(f"UDP syslog at {args.rate:,}/s", run(args, "udp", paced, args.rate))
    tcp = run(args, "tcp", paced, args.rate, 4)
    lost_tcp = row(f"TCP syslog at {args.rate:,}/s, 4 conns", tcp)
    print(f"UDP at {args.rate:,}/s: {lost_udp:,} lost (target 0) "
          f"{'met' if lost_udp == 0 else 'NOT MET'}; the designed intake lost {lost_ref:,}")
    print(f"TCP at {args.rate:,}/s over 4 connections: {lost_tcp:,} lost, in order per "
          f"connection: {'yes' if tcp['in_order'] else 'NO'} "
          f"{'met' if lost_tcp == 0 and tcp['in_order'] else 'NOT MET'}")


if __name__ == "__main__":
    main()
