#!/usr/bin/env python3
"""Forwarding benchmark: the monitor with --forward to a real rsyslogd on this machine.

The collector is rsyslogd unpacked from its Debian packages into the build folder, run
privately (own configuration, pid file, work folder and free ports); it writes the text of each
message it receives to a file, which is counted afterwards. Every run uses a fresh monitor (a
copy in a temporary folder, as in intake_bench.py) fed by `logvane-send --load`.

  tcp      300,000 lines/s for 10 s, three times: lines lost in the log files, lines lost at
           the collector, and the monitor's CPU time with forwarding against a run without it
           at the same rate, right before (the ratio is the target figure, at most 1.5).
  outage   20,000 lines/s for 30 s; the collector is killed after 10 s and started again 10 s
           later: with relp:// every line arrives, in order (repeats of messages taken but not
           acknowledged are counted); with tcp:// what waited in the queue arrives and the
           lines lost in flight are counted.
  relp     100,000 lines/s for 10 s over RELP: lines lost at the collector.
  udp      100,000 lines/s for 10 s over UDP: lines lost in the files and at the collector,
           beside the collector's own counters (impstats: what its UDP input submitted).
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from intake_bench import Monitor, proc_figures  # noqa: E402

NUMBER_RE = re.compile(rb"\]:(\d{10})x*$")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Collector:
    """rsyslogd listening for UDP, TCP and RELP on 127.0.0.1, writing each message's text."""

    def __init__(self, root, work, direct, nice=0):
        self.root = os.path.abspath(root)  # rsyslogd changes to / when it starts
        self.nice = nice
        self.work = work
        self.out = os.path.join(work, "out.txt")
        self.stats = os.path.join(work, "stats.json")
        self.ports = {"udp": free_port(socket.SOCK_DGRAM), "tcp": free_port(socket.SOCK_STREAM),
                      "relp": free_port(socket.SOCK_STREAM)}
        # One worker on the main queue: with more, rsyslog hands batches to its workers in
        # parallel and the output file may show them out of order, which would hide (or fake)
        # an ordering fault of the relay.
        queue = ('main_queue(queue.type="Direct")\n' if direct else
                 'main_queue(queue.workerThreads="1" queue.size="1000000")\n')
        with open(os.path.join(work, "rsyslog.conf"), "w") as f:
            f.write(f'global(workDirectory="{work}" maxMessageSize="256k")\n{queue}'
                    'module(load="impstats" interval="1" format="json" log.syslog="off" '
                    f'log.file="{self.stats}" resetCounters="off")\n'
                    'module(load="imudp")\nmodule(load="imtcp")\nmodule(load="imrelp")\n'
                    f'input(type="imudp" address="127.0.0.1" port="{self.ports["udp"]}" '
                    'rcvbufSize="16m")\n'
                    f'input(type="imtcp" address="127.0.0.1" port="{self.ports["tcp"]}")\n'
                    f'input(type="imrelp" address="127.0.0.1" port="{self.ports["relp"]}")\n'
                    'template(name="text" type="string" string="%msg%\\n")\n'
                    f'action(type="omfile" file="{self.out}" template="text")\n')
        self.proc = None

    def start(self):
        lib = os.path.join(self.root, "usr/lib/x86_64-linux-gnu")
        env = dict(os.environ, LD_LIBRARY_PATH=lib)
        niced = ["nice", "-n", str(self.nice)] if self.nice else []
        self.proc = subprocess.Popen(
            niced + [os.path.join(self.root, "usr/sbin/rsyslogd"), "-n", "-f",
             os.path.join(self.work, "rsyslog.conf"), "-i", os.path.join(self.work, "pid"),
             "-M", os.path.join(lib, "rsyslog")], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 10
        while time.monotonic() < until:
            try:
                socket.create_connection(("127.0.0.1", self.ports["tcp"]), timeout=1).close()
                return
            except OSError:
                time.sleep(0.02)
        sys.exit("the collector did not start")

    def stop(self, sig=signal.SIGTERM):
        if self.proc:
            self.proc.send_signal(sig)
            self.proc.wait(timeout=60)
            self.proc = None
            try:
                os.remove(os.path.join(self.work, "pid"))
            except FileNotFoundError:
                pass

    def numbers(self):
        out = []
        try:
            with open(self.out, "rb") as f:
                for raw in f:
                    m = NUMBER_RE.search(raw.rstrip(b"\n"))
                    if m:
                        out.append(int(m.group(1)))
        except FileNotFoundError:
            pass
        return out

    def wait_settled(self, quiet=3.0, limit=180.0):
        """Waits until the output file has not grown for `quiet` seconds."""
        last, changed, t0 = -1, time.monotonic(), time.monotonic()
        while time.monotonic() - t0 < limit and time.monotonic() - changed < quiet:
            size = os.path.getsize(self.out) if os.path.exists(self.out) else 0
            if size != last:
                last, changed = size, time.monotonic()
            time.sleep(0.25)

    def udp_submitted(self):
        """What the collector's UDP input says it submitted (its last impstats record)."""
        submitted = None
        try:
            with open(self.stats) as f:
                for line in f:
                    try:
                        record = json.loads(line[line.index("{"):])
                    except ValueError:
                        continue
                    if record.get("origin") == "imudp" or record.get("name", "").startswith("imudp"):
                        submitted = record.get("submitted", submitted)
        except FileNotFoundError:
            pass
        return submitted


def file_numbers(mon):
    out = []
    for name in sorted(os.listdir(mon.folder)):
        with open(os.path.join(mon.folder, name), "rb") as f:
            for raw in f:
                m = NUMBER_RE.search(raw.rstrip(b"\r\n"))
                if m:
                    out.append(int(m.group(1)))
    return out


def analyse(numbers, count):
    """Missing numbers, repeats, and whether the first arrivals came in order."""
    seen, repeats, in_order, last = set(), 0, True, -1
    for n in numbers:
        if n in seen:
            repeats += 1
            continue
        seen.add(n)
        in_order = in_order and n > last
        last = n
    return count - len(seen), repeats, in_order


def send(args, port, rate, count):
    return subprocess.Popen([args.sender, "--load", "-p", str(port), "-n", str(count), "-r",
                             str(rate), "-z", str(args.size), "--stamp"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def run_monitor(args, rate, count, forward=None, during=None):
    """One monitor run; `forward` is (scheme, collector); `during(t)` is called while sending."""
    work = tempfile.mkdtemp(prefix="logvane-forward-")
    try:
        extra = []
        if forward:
            scheme, coll = forward
            extra = ["--forward", f"{scheme}://127.0.0.1:{coll.ports[scheme]}"]
        mon = Monitor(args.logvane, work, extra)
        cpu0, _ = proc_figures(mon.proc.pid)
        sender = send(args, mon.port, rate, count)
        t0 = time.monotonic()
        while sender.poll() is None:
            if during:
                during(time.monotonic() - t0)
            time.sleep(0.05)
        # Let the files catch up (nothing new for 1 s), then measure and stop.
        last, changed = -1, time.monotonic()
        while time.monotonic() - changed < 1.0:
            size = sum(os.path.getsize(os.path.join(mon.folder, n)) for n in os.listdir(mon.folder))
            if size != last:
                last, changed = size, time.monotonic()
            time.sleep(0.1)
        cpu1, hwm = proc_figures(mon.proc.pid)
        mon.proc.send_signal(signal.SIGTERM)
        err = mon.proc.stderr.read().decode(errors="replace")
        rc = mon.proc.wait(timeout=60)
        landed = file_numbers(mon)
        return {"cpu": cpu1 - cpu0, "hwm": hwm, "rc": rc, "file_lost": count - len(set(landed)),
                "stderr": err.strip().splitlines()[-1] if err.strip() else ""}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def with_collector(args, direct, body):
    work = tempfile.mkdtemp(prefix="logvane-collector-")
    coll = Collector(args.collector, work, direct, args.collector_nice)
    try:
        coll.start()
        return body(coll)
    finally:
        coll.stop()
        shutil.rmtree(work, ignore_errors=True)


def bench_tcp(args):
    rate, count = args.tcp_rate, int(args.tcp_rate * args.seconds)
    print(f"tcp: {rate:,} lines/s for {args.seconds:g} s, {args.reps} reps "
          "(cpu ratio = monitor CPU with forwarding / without, same rate, run just before)")
    print(f"{'rep':>4} {'lost plain':>10} {'lost fwd':>10} {'coll lost':>10} {'repeats':>8} "
          f"{'order':>6} {'cpu plain':>10} {'cpu fwd':>8} {'ratio':>6} {'RSS MiB':>8}")
    for rep in range(1, args.reps + 1):
        plain = run_monitor(args, rate, count)

        def body(coll):
            r = run_monitor(args, rate, count, ("tcp", coll))
            coll.wait_settled()
            return r, analyse(coll.numbers(), count)
        fwd, (lost, repeats, in_order) = with_collector(args, False, body)
        print(f"{rep:>4} {plain['file_lost']:>10,} {fwd['file_lost']:>10,} {lost:>10,} "
              f"{repeats:>8,} {'yes' if in_order else 'NO':>6} {plain['cpu']:>10.2f} "
              f"{fwd['cpu']:>8.2f} {fwd['cpu'] / max(plain['cpu'], 1e-9):>6.2f} "
              f"{fwd['hwm'] / 1024.0:>8.1f}")
        print(f"     monitor: {fwd['stderr']}")
        sys.stdout.flush()


def bench_outage(args):
    rate, seconds = 20000, 30
    count = rate * seconds
    print(f"outage: {rate:,} lines/s for {seconds} s; collector killed at 10 s, started at 20 s")
    for scheme in ("relp", "tcp"):
        def body(coll):
            state = {"killed": False, "started": False}

            def during(t):
                if t >= 10 and not state["killed"]:
                    coll.stop(signal.SIGKILL)
                    state["killed"] = True
                if t >= 20 and not state["started"]:
                    coll.start()
                    state["started"] = True
            r = run_monitor(args, rate, count, (scheme, coll), during)
            coll.wait_settled()
            return r, analyse(coll.numbers(), count)
        r, (lost, repeats, in_order) = with_collector(args, True, body)
        print(f"  {scheme}://: lost at collector {lost:,}, repeats {repeats:,}, "
              f"in order {'yes' if in_order else 'NO'}, lost in files {r['file_lost']:,}")
        print(f"     monitor: {r['stderr']}")
        sys.stdout.flush()


def bench_simple(args, scheme, rate):
    count = int(rate * args.seconds)

    def body(coll):
        r = run_monitor(args, rate, count, (scheme, coll))
        coll.wait_settled()
        time.sleep(1.5)  # one more statistics interval
        return r, analyse(coll.numbers(), count), coll.udp_submitted()
    r, (lost, repeats, in_order), submitted = with_collector(args, False, body)
    extra = ""
    if scheme == "udp":
        extra = (f", collector's imudp says submitted {submitted:,}" if submitted is not None
                 else ", collector's counters not found")
    print(f"{scheme}: {rate:,} lines/s for {args.seconds:g} s: lost in files {r['file_lost']:,}, "
          f"lost at collector {lost:,}, repeats {repeats:,}, in order "
          f"{'yes' if in_order else 'NO'}{extra}")
    print(f"     monitor: {r['stderr']}")
    sys.stdout.flush()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--logvane", default=os.path.join(here, "../../build/bin/logvane"))
    parser.add_argument("--sender", default=os.path.join(here, "../../build/bin/logvane-send"))
    parser.add_argument("--collector", default=os.path.join(here, "../../build/collector/root"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--size", type=int, default=100, help="bytes per datagram (default 100)")
    parser.add_argument("--tcp-rate", type=int, default=300000)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--collector-nice", type=int, default=0,
                        help="run rsyslogd at this nice value (default 0): on a machine with few "
                        "cores the collector competes with the sender and the monitor")
    parser.add_argument("--only", default="tcp,outage,relp,udp",
                        help="comma-separated parts to run (tcp, outage, relp, udp)")
    args = parser.parse_args()
    for tool in (args.logvane, args.sender, os.path.join(args.collector, "usr/sbin/rsyslogd")):
        if not os.access(tool, os.X_OK):
            sys.exit(f"missing executable: {tool} (build the targets logvane, logvane-send "
                     "and test_collector)")
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"forwarding benchmark: {args.size}-byte datagrams with a stamp request, one channel, "
          f"loopback; collector at nice {args.collector_nice}; load average at start {load}")
    parts = args.only.split(",")
    if "tcp" in parts:
        bench_tcp(args)
    if "outage" in parts:
        bench_outage(args)
    if "relp" in parts:
        bench_simple(args, "relp", 100000)
    if "udp" in parts:
        bench_simple(args, "udp", 100000)


if __name__ == "__main__":
    main()
