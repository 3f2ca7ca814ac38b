#!/usr/bin/env python3
"""Flood benchmark of the monitor under an address-space limit, with nothing written.

Starts the real `logvane` (a copy in a temporary folder, with its own logvane.ini, HOME and
single-instance lock) under an address-space limit (default 512 MiB), with its log root
blocked by a plain file, so that no line can be written and every line it takes waits in
memory. Floods it with datagrams that are made of line feeds only ("AA," and 65,500 LFs:
65,500 lines each, the worst case for memory per byte received), then with datagrams of
100-byte lines, and for each flood reports:
  - whether the monitor is still alive and answers a probe (it must: no input may end it),
  - its peak and current resident memory,
  - the lines written once the log root is freed again (those that waited, and those the
    kernel had kept meanwhile; the rest of a flood beyond the monitor's limit of waiting text
    is dropped by the kernel, as in any overload).
backlog_bench (beside this script) gives the memory per waiting line.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def probe(port, timeout=2.0):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(b"$$probe", ("127.0.0.1", port))
        try:
            return s.recv(64) == b"$$probe"
        except socket.timeout:
            return False


def count_lines(folder):
    total = 0
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            total += f.read().count(b"\r\n")
    return total


def send_datagrams(port, datagram, count):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        for i in range(count):
            try:
                s.sendto(datagram, ("127.0.0.1", port))
            except OSError:
                pass
            if i % 8 == 7:
                time.sleep(0.002)


def run_flood(logvane, limit_mib, send):
    home = tempfile.mkdtemp(prefix="logvane-backlog-")
    try:
        port = free_udp_port()
        exe = os.path.join(home, "bin", "logvane")
        os.makedirs(os.path.dirname(exe))
        shutil.copy(logvane, exe)
        root = os.path.join(home, "Log")
        with open(exe + ".ini", "w", newline="") as f:
            f.write(f"[Setting]\r\nLogRoot__={root}\r\nUdpPort__={port}\r\nAutoZip__=0\r\n")
        with open(root, "w") as f:
            f.write("blocks the log root")
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        proc = subprocess.Popen(
            ["prlimit", f"--as={limit_mib << 20}", "--", exe, "--no-window"],
            env=env, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        base = status_kib(proc.pid, "VmRSS")
        send(port)
        time.sleep(1.0)
        alive = proc.poll() is None
        answers = alive and probe(port)
        rss = status_kib(proc.pid, "VmRSS")
        hwm = status_kib(proc.pid, "VmHWM")
        lines = 0
        if alive:
            os.remove(root)  # let the monitor write what waited
            deadline = time.time() + 120
            last = -1
            while time.time() < deadline:
                time.sleep(1.0)
                folder = os.path.join(root, "MAIN_LOG")
                now = count_lines(folder) if os.path.isdir(folder) else 0
                if now == last:
                    break
                last = now
            proc.send_signal(signal.SIGTERM)
            proc.wait(60)
            lines = count_lines(os.path.join(root, "MAIN_LOG")) - 2  # start and stop line
        else:
            proc.wait()
        return alive, answers, base, rss, hwm, lines, proc.returncode
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--logvane", default=os.path.join(here, "../../build/bin/logvane"))
    parser.add_argument("--limit-mib", type=int, default=512, help="address-space limit")
    parser.add_argument("--sender", default=os.path.join(here, "../../build/bin/logvane-send"))
    parser.add_argument("--count", type=int, default=2000,
                        help="datagrams of line feeds in the first flood (default 2000)")
    parser.add_argument("--lines", type=int, default=300000,
                        help="100-byte datagrams in the second flood (default 300000)")
    args = parser.parse_args()

    line_feeds = b"AA," + b"\n" * 65500
    floods = [
        (f"{args.count} x 65,500 LF", lambda port: send_datagrams(port, line_feeds, args.count), 0),
        (f"{args.lines} x 100 B",
         lambda port: subprocess.run([args.sender, "-p", str(port), "--load", "-n",
                                      str(args.lines), "-r", "200000", "-z", "100"],
                                     stdout=subprocess.DEVNULL, check=False), 100),
    ]
    print(f"logvane under an address-space limit of {args.limit_mib} MiB, log root blocked "
          f"(every line taken waits in memory)")
    print(f"{'flood':20} {'alive':>5} {'probe':>5} {'RSS before':>11} {'RSS after':>10} "
          f"{'peak RSS':>9} {'lines written':>14}")
    for name, send, _ in floods:
        alive, answers, base, rss, hwm, lines, code = run_flood(args.logvane, args.limit_mib, send)
        print(f"{name:20} {'yes' if alive else 'NO':>5} {'yes' if answers else 'no':>5} "
              f"{base:>8} KiB {rss:>6} KiB {hwm:>5} KiB {lines:>14}"
              + ("" if alive else f"   (ended with status {code})"))
    print("probe: answered right after the flood (no while the waiting text is at its limit)")


if __name__ == "__main__":
    sys.exit(main())
