#!/usr/bin/env python3
"""Stop benchmark: how long the monitor takes to end after SIGTERM while forwarding is behind.

Each run starts a fresh monitor (a copy in a temporary folder, as in intake_bench.py) with
--forward to a collector that cannot keep up, sends a few MB of lines with
`logvane-send --load`, waits until the log files hold them, sends SIGTERM and measures the time
until the process has ended. The relay may take at most 2 s at stop; the target is an exit
within 2.5 s with status 0 and the forwarding summary on standard error.

  stalled  tcp:// to a listener of this script that accepts and never reads
  slow     tcp:// to a listener that reads 2 KiB every 100 ms
  frozen   relp:// (and tcp://) to the private rsyslogd, stopped with SIGSTOP once the
           monitor is connected
  none     the same lines without --forward: the reference stop time of the same run

Pass --logvane to measure another build (the old binary, to reproduce the fault); a run that
has not ended after --limit seconds is killed and reported as such.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "intake"))
from intake_bench import Monitor  # noqa: E402
from forward_bench import Collector  # noqa: E402

TARGET_S = 2.5


class Listener:
    """A TCP collector on 127.0.0.1 that reads `chunk` bytes every `pause` s (never when 0)."""

    def __init__(self, chunk, pause):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.chunk, self.pause = chunk, pause
        self.conns = []
        self.done = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.done.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            if self.chunk:
                threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        while not self.done.is_set():
            try:
                if not conn.recv(self.chunk):
                    return
            except OSError:
                return
            time.sleep(self.pause)

    def close(self):
        self.done.set()
        for conn in self.conns:
            conn.close()
        self.sock.close()


def wait_lines(mon, count, limit=20.0):
    until = time.monotonic() + limit
    while time.monotonic() < until:
        if mon.count_lines()[0] >= count:
            return True
        time.sleep(0.1)
    return False


def run(args, forward, before_send=None):
    """One monitor; returns (seconds from SIGTERM to exit or None, status, summary line)."""
    with tempfile.TemporaryDirectory(prefix="stop-bench-") as work:
        extra = ["--forward", forward] if forward else []
        mon = Monitor(args.logvane, work, extra)
        if before_send:
            time.sleep(0.3)  # the start line went out: the relay is connected
            before_send()
        subprocess.run([args.sender, "-p", str(mon.port), "--load", "-n", str(args.lines),
                        "-z", str(args.size), "-r", str(args.rate)], check=True,
                       stdout=subprocess.DEVNULL)
        wait_lines(mon, args.lines * 9 // 10)
        time.sleep(0.5)  # the relay is inside a send now
        t0 = time.monotonic()
        mon.proc.send_signal(signal.SIGTERM)
        try:
            rc = mon.proc.wait(timeout=args.limit)
            seconds = time.monotonic() - t0
        except subprocess.TimeoutExpired:
            mon.proc.kill()
            rc = mon.proc.wait()
            seconds = None
        err = mon.proc.stderr.read().decode(errors="replace").splitlines()
        mon.proc.stderr.close()
        summary = next((line for line in err if " messages sent, " in line), "")
        return seconds, rc, summary


def report(name, result, forwarding=True):
    seconds, rc, summary = result
    shown = f"{seconds:6.2f} s" if seconds is not None else "  none (killed after the limit)"
    ok = seconds is not None and seconds <= TARGET_S and rc == 0 and (summary or not forwarding)
    print(f"{name:14} exit after {shown}, status {rc}, {'meets' if ok else 'MISSES'} the "
          f"target; summary: {summary or '(none)'}", flush=True)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--logvane", required=True)
    parser.add_argument("--sender", required=True)
    parser.add_argument("--collector", help="the unpacked rsyslogd (root folder)")
    parser.add_argument("--lines", type=int, default=20000)
    parser.add_argument("--size", type=int, default=200)
    parser.add_argument("--rate", type=int, default=50000)
    parser.add_argument("--limit", type=float, default=30.0)
    args = parser.parse_args()
    print(f"{args.lines} lines of {args.size} bytes each run; target: exit within {TARGET_S} s, "
          "status 0, summary printed", flush=True)

    reference = report("none", run(args, None), forwarding=False)
    for name, chunk in (("tcp stalled", 0), ("tcp slow", 2048)):
        listener = Listener(chunk, 0.1)
        seconds = report(name, run(args, f"tcp://127.0.0.1:{listener.port}"))
        listener.close()
        if seconds is not None and reference:
            print(f"{'':14} {seconds / reference:.1f} times the stop without forwarding")
    if args.collector:
        for scheme in ("relp", "tcp"):
            with tempfile.TemporaryDirectory(prefix="stop-bench-collector-") as work:
                collector = Collector(args.collector, work, direct=True)
                collector.start()
                freeze = lambda: collector.proc.send_signal(signal.SIGSTOP)  # noqa: E731
                report(f"{scheme} frozen",
                       run(args, f"{scheme}://127.0.0.1:{collector.ports[scheme]}", freeze))
                collector.proc.send_signal(signal.SIGCONT)
                collector.stop(signal.SIGKILL)


if __name__ == "__main__":
    main()
