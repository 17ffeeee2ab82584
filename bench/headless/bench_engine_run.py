#!/usr/bin/env python3
"""`Tarnwell check` with its checks in-process, side by side with the programs a user could pick instead.

Usage: bench_engine_run.py BUILD_FOLDER PEERS_FOLDER [--rounds 3] [--big-rows 100000] [--skip-memory] [--skip-5000]

PEERS_FOLDER holds peer-aiohttp.py (Python on aiohttp, one event loop) and peer-curlmulti.sh (C on
libcurl's multi interface); both print "URL<TAB>verdict". The partner farm is farm.py on 127.0.0.1.
Every command's wall time, CPU (user + system) and peak memory come from /usr/bin/time; each
scenario runs its commands in rotating order for ROUNDS rounds and prints medians and the ratios
Tarnwell / peer. Every run must report every row as linked, or the figures are not printed.

"tarnwell" is `Tarnwell check --no-history`; "history" the default run, which builds every check's
evidence record and records it in a history file kept over the rounds.

Scenarios:
  600 URLs, 30 in flight, at 200 ms and 0 ms per response: Tarnwell, the aiohttp script, the C client
  5,000 URLs, 200 in flight, at 200 ms and 0 ms: Tarnwell, the C client
  peak memory: BIG_ROWS rows at 200 in flight with --report; 200 in flight over 1 MB pages with --report
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

from bench_headless import Farm

HERE = os.path.dirname(os.path.abspath(__file__))
OWN = "http://www.mysite.example"


def timed(cmd, work):
    """(wall s, cpu s, peak MB, stdout) of one run. The resource use comes from wait4, as /usr/bin/time
    takes it, but to the microsecond: /usr/bin/time prints hundredths, 5 % of a 0.2 s run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    stdout = proc.stdout.read()
    proc.stdout.close()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, stdout


def all_linked(name, stdout, rows):
    if name == "tarnwell":
        good = sum(1 for line in stdout.splitlines() if line.endswith(",OK"))
    else:
        good = sum(1 for line in stdout.splitlines() if line.endswith("\t1"))
    if good != rows:
        sys.exit(f"{name}: {good} of {rows} rows linked; figures not printed")


def commands(build, peers, list_path, threads, report=None):
    tarnwell = [os.path.join(build, "Tarnwell"), "check", list_path, "--own", OWN, "--threads", str(threads),
                "--no-history"]
    if report:
        tarnwell += ["--report", report]
    history = tarnwell[:-1] + ["--history", os.path.join(os.path.dirname(list_path), "history.db")]
    return {
        "tarnwell": tarnwell,
        "history": history,
        "aiohttp": ["/usr/bin/python3", os.path.join(peers, "peer-aiohttp.py"), list_path, OWN, str(threads)],
        "curlmulti": [os.path.join(peers, "peer-curlmulti.sh"), list_path, OWN, str(threads)],
    }


def scenario(build, peers, rows, threads, latency, names, rounds):
    farm = Farm(latency)
    try:
        with tempfile.TemporaryDirectory() as work:
            list_path = os.path.join(work, "list.txt")
            farm.write_list(list_path, rows)
            cmds = commands(build, peers, list_path, threads)
            figures = {name: [] for name in names}
            for r in range(rounds):
                for name in names[r % len(names):] + names[:r % len(names)]:
                    wall, cpu, mb, stdout = timed(cmds[name], work)
                    all_linked("tarnwell" if name == "history" else name, stdout, rows)
                    figures[name].append((wall, cpu, mb))
    finally:
        farm.close()
    ideal = math.ceil(rows / threads) * 2 * latency
    print(f"\n{rows} URLs, {threads} in flight, {latency * 1000:.0f} ms per response"
          + (f" (ideal {ideal:.2f} s)" if ideal else ""))
    med = {n: tuple(statistics.median(f[i] for f in figures[n]) for i in range(3)) for n in names}
    for name in names:
        wall, cpu, mb = med[name]
        line = f"  {name:10} wall {wall:7.2f} s  cpu {cpu:7.2f} s  peak {mb:7.1f} MB"
        if name in ("tarnwell", "history") and ideal:
            line += f"  = {wall / ideal:.2f} x ideal"
        print(line)
    for own in ("tarnwell", "history"):
        for name in names[2:]:
            print(f"  {own} / {name}: wall {med[own][0] / med[name][0]:.2f}  cpu "
                  f"{med[own][1] / max(med[name][1], 0.001):.2f}")


def memory(build, peers, rows, threads, page_bytes, label):
    farm = Farm(0, page_bytes)
    try:
        with tempfile.TemporaryDirectory() as work:
            list_path = os.path.join(work, "list.txt")
            farm.write_list(list_path, rows)
            cmd = commands(build, peers, list_path, threads, os.path.join(work, "report.csv"))["tarnwell"]
            wall, cpu, mb, stdout = timed(cmd, work)
            all_linked("tarnwell", stdout, rows)
    finally:
        farm.close()
    print(f"\npeak memory, {label}: {mb:.1f} MB (wall {wall:.1f} s, cpu {cpu:.1f} s)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("peers")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-rows", type=int, default=100000)
    parser.add_argument("--skip-memory", action="store_true")
    parser.add_argument("--skip-5000", action="store_true")
    args = parser.parse_args()
    for latency in (0.2, 0.0):
        scenario(args.build, args.peers, 600, 30, latency, ["tarnwell", "history", "aiohttp", "curlmulti"],
                 args.rounds)
    for latency in () if args.skip_5000 else (0.2, 0.0):
        scenario(args.build, args.peers, 5000, 200, latency, ["tarnwell", "history", "curlmulti"], args.rounds)
    if not args.skip_memory:
        memory(args.build, args.peers, args.big_rows, 200, 0, f"{args.big_rows} rows at 200 in flight with --report")
        memory(args.build, args.peers, 2000, 200, 1 << 20, "2000 rows of 1 MB pages at 200 in flight with --report")


if __name__ == "__main__":
    main()
