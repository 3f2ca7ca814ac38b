#!/usr/bin/env python3
"""Intake benchmark of the monitor: how many datagrams per second land in the log files.

For each rate, starts the real `logvane` (a copy in a temporary folder, so that its
logvane.ini, HOME and single-instance lock are private) on a free port, sends datagrams of a
fixed size with `logvane-send --load`, waits until the lines stop arriving in the channel's
files, reads the monitor's CPU time and peak RSS, stops it with SIGTERM and counts the lines
that landed. Prints one row per rate, the highest loss-free rate, and the start-up time (process
start to the line on stderr that logvane prints right after queueing its start line).
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

LINE_RE = re.compile(rb"^\[\d\d:\d\d:\d\d\.\d\d\d\]:(\d{10})x*$")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def folder_bytes(folder):
    total = 0
    try:
        for name in os.listdir(folder):
            try:
                total += os.stat(os.path.join(folder, name)).st_size
            except FileNotFoundError:
                pass
    except FileNotFoundError:
        pass
    return total


def proc_figures(pid):
    """CPU seconds (user + system) and peak RSS in KiB of a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    hwm = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                hwm = int(line.split()[1])
    return cpu, hwm


class Monitor:
    """One logvane in its own temporary home."""

    def __init__(self, logvane, work, extra_args=()):
        self.work = work
        self.port = free_udp_port()
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        self.exe = os.path.join(bindir, "logvane")
        shutil.copy2(logvane, self.exe)
        self.log_root = os.path.join(work, "home", "Log")
        self.folder = os.path.join(self.log_root, "MAIN_LOG")
        with open(os.path.join(bindir, "logvane.ini"), "w") as f:
            f.write(f"[Setting]\r\nLogRoot__={self.log_root}\r\nUdpPort__={self.port}\r\n"
                    "AutoZip__=0\r\nLogSplit_=1\r\n")
        env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_RUNTIME_DIR=work)
        t0 = time.monotonic()
        self.proc = subprocess.Popen([self.exe, "--no-window", *extra_args], env=env,
                                     stderr=subprocess.PIPE)
        self.banner = self.proc.stderr.readline().decode(errors="replace").strip()
        self.startup_ms = (time.monotonic() - t0) * 1000.0

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        rc = self.proc.wait(timeout=60)
        self.proc.stderr.close()
        return rc

    def count_lines(self):
        """Load lines landed, whether their numbers came in order, start and stop lines."""
        landed, in_order, last = 0, True, -1
        starts = stops = 0
        for name in sorted(os.listdir(self.folder)):
            with open(os.path.join(self.folder, name), "rb") as f:
                for raw in f:
                    line = raw.rstrip(b"\r\n")
                    m = LINE_RE.match(line)
                    if m:
                        n = int(m.group(1))
                        landed += 1
                        in_order = in_order and n > last
                        last = n
                    elif b"Logging Start" in line:
                        starts += 1
                    elif b"Logging Stop" in line:
                        stops += 1
        return landed, in_order, starts, stops


def run_sink(args, rate, count):
    """Reference: the same load into a bare recvmmsg receiver. Datagrams it received."""
    port = free_udp_port()
    sink = subprocess.Popen([args.sender, "--sink", "-p", str(port)], stdout=subprocess.PIPE,
                            text=True)
    sink.stdout.readline()  # "listening"
    subprocess.run([args.sender, "--load", "-p", str(port), "-n", str(count), "-r", str(rate),
                    "-z", str(args.size), "--stamp"], capture_output=True, check=True)
    out = sink.communicate(timeout=120)[0]
    m = re.search(r"received (\d+)", out)
    return int(m.group(1)) if m else 0


def run_rate(args, rate, count):
    work = tempfile.mkdtemp(prefix="logvane-intake-")
    try:
        mon = Monitor(args.logvane, work)
        line_bytes = 15 + (args.size - 1) + 2  # stamp, payload without its LF, CR LF
        base = folder_bytes(mon.folder)
        cpu0, _ = proc_figures(mon.proc.pid)
        sent = subprocess.run([args.sender, "--load", "-p", str(mon.port), "-n", str(count),
                               "-r", str(rate), "-z", str(args.size), "--stamp"],
                              capture_output=True, text=True)
        t_sent = time.monotonic()
        if sent.returncode != 0:
            sys.exit(f"sender failed: {sent.stderr}")
        m = re.search(r"in ([\d.]+) s", sent.stdout)
        send_s = float(m.group(1)) if m else 0.0
        # Wait until the expected bytes are in the files, or nothing grew for 2 s.
        want = count * line_bytes
        last_size, last_change = -1, time.monotonic()
        t_last = t_sent
        while True:
            size = folder_bytes(mon.folder)
            now = time.monotonic()
            if size != last_size:
                last_size, last_change = size, now
                t_last = now
            if size - base >= want or now - last_change > 2.0:
                break
            time.sleep(0.005)
        drain_ms = max(0.0, (t_last - t_sent) * 1000.0)
        cpu1, hwm = proc_figures(mon.proc.pid)
        rc = mon.stop()
        landed, in_order, starts, stops = mon.count_lines()
        return {
            "rate": rate, "count": count, "send_s": send_s, "landed": landed,
            "in_order": in_order, "cpu": cpu1 - cpu0, "hwm": hwm, "drain_ms": drain_ms,
            "rc": rc, "ok": starts == 1 and stops == 1, "startup_ms": mon.startup_ms,
        }
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--logvane", default=os.path.join(here, "../../build/bin/logvane"))
    parser.add_argument("--sender", default=os.path.join(here, "../../build/bin/logvane-send"))
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="length of each paced run (default 10)")
    parser.add_argument("--size", type=int, default=100, help="bytes per datagram (default 100)")
    parser.add_argument("--rates", default="50000,100000,200000,300000,400000,500000,0",
                        help="comma-separated datagrams per second; 0 = the sender's maximum")
    parser.add_argument("--max-count", type=int, default=3000000,
                        help="datagrams of the unpaced (rate 0) run")
    parser.add_argument("--startups", type=int, default=5, help="start-up timings to take")
    args = parser.parse_args()
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    for tool in (args.logvane, args.sender):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing executable: {tool} (build the targets logvane and logvane-send)")

    print(f"intake benchmark: {args.size}-byte datagrams with a stamp request, one channel, "
          f"{args.seconds:g} s per paced rate, loopback; load average at start {load}")
    print("'sink lost' is a bare recvmmsg receiver with the same socket buffer, run just before "
          "at the same rate: what this machine loses at all right now")
    print(f"{'rate/s':>10} {'sent':>10} {'send s':>7} {'landed':>10} {'lost':>8} {'sink lost':>9} "
          f"{'order':>6} {'cpu s':>7} {'cpu %':>6} {'peak RSS':>10} {'drain ms':>9} {'exit':>5}")
    best = None
    for rate in [int(r) for r in args.rates.split(",") if r.strip()]:
        count = args.max_count if rate == 0 else int(rate * args.seconds)
        sink_lost = count - run_sink(args, rate, count)
        r = run_rate(args, rate, count)
        lost = r["count"] - r["landed"]
        achieved = r["count"] / r["send_s"] if r["send_s"] > 0 else 0
        label = f"max {achieved:,.0f}" if rate == 0 else f"{rate:,}"
        wall = max(r["send_s"], 1e-9) + r["drain_ms"] / 1000.0
        print(f"{label:>10} {r['count']:>10,} {r['send_s']:>7.2f} {r['landed']:>10,} "
              f"{lost:>8,} {sink_lost:>9,} {'yes' if r['in_order'] else 'NO':>6} {r['cpu']:>7.2f} "
              f"{100.0 * r['cpu'] / wall:>6.0f} {r['hwm'] / 1024.0:>7.1f} MiB "
              f"{r['drain_ms']:>9.0f} {r['rc']:>5}" + ("" if r["ok"] else "  start/stop line!"))
        sys.stdout.flush()
        if lost == 0 and r["in_order"]:
            effective = achieved if rate == 0 else rate
            best = max(best or 0, effective)
    print(f"highest loss-free rate: {best:,.0f} datagrams/s" if best else
          "highest loss-free rate: none of the rates tried")

    times = []
    for _ in range(args.startups):
        work = tempfile.mkdtemp(prefix="logvane-start-")
        try:
            mon = Monitor(args.logvane, work)
            times.append(mon.startup_ms)
            mon.stop()
        finally:
            shutil.rmtree(work, ignore_errors=True)
    times.sort()
    print(f"start-up to start line queued (process start to its stderr line), {len(times)} runs: "
          f"median {times[len(times) // 2]:.1f} ms, max {times[-1]:.1f} ms")

    # Idle CPU: a running monitor that receives nothing, over a few seconds.
    work = tempfile.mkdtemp(prefix="logvane-idle-")
    try:
        mon = Monitor(args.logvane, work)
        time.sleep(0.5)
        cpu0, _ = proc_figures(mon.proc.pid)
        t0 = time.monotonic()
        time.sleep(5.0)
        cpu1, hwm = proc_figures(mon.proc.pid)
        idle = 100.0 * (cpu1 - cpu0) / (time.monotonic() - t0)
        mon.stop()
        print(f"idle: {idle:.2f} % of one core, peak RSS {hwm / 1024.0:.1f} MiB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
