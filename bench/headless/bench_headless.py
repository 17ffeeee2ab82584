#!/usr/bin/env python3
"""`Tarnwell check` on a local partner farm, side by side with the ideal and a curl + xargs script.

Usage: bench_headless.py BUILD_FOLDER [--rows 600] [--threads 30] [--latencies 0.2,0] [--rounds 3]
                         [--big-rows 100000]

For each latency (seconds per response) the farm is farm.py on 127.0.0.1, the list holds ROWS
distinct partner URLs that all link to the own site, and each round times, in rotating order:
`Tarnwell check LIST --own URL --threads T` with the real Ostrel; the same with lean_checker in
Ostrel's place (the two requests and nothing else, so what remains is Tarnwell's own scheduling);
and `xargs -P T` over curl_check.sh (the same two requests per URL). Every run must report every
row "OK", or the figures are not printed. The ideal is ceil(ROWS / T) waves of two requests'
latency. Then one run of BIG_ROWS rows at latency 0 gives the peak memory of `Tarnwell check`, with
the lean checker so that it takes minutes, not an hour (0 skips it).
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OWN = "http://www.mysite.example"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu(pid):
    """User + system seconds of a running process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class Farm:
    """The partner farm with a fixed latency per response (and pages of PAGE_BYTES when given)."""

    def __init__(self, latency, page_bytes=0):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "farm.py"), str(latency), str(page_bytes)],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def cpu(self):
        return process_cpu(self.proc.pid)

    def close(self):
        self.proc.terminate()
        self.proc.wait()

    def write_list(self, path, rows):
        with open(path, "w") as f:
            for i in range(1, rows + 1):
                f.write(f"http://127.0.0.1:{self.port}/linked.html?row={i}\n")


class Run:
    farm_cpu = 0.0      # what the farm spent meanwhile
    wall = 0.0          # seconds
    own_peak_kb = 0     # VmHWM of the measured process itself (its children excluded)
    own_cpu = 0.0       # its own user + system time, threads included, children excluded
    total_cpu = 0.0     # with every child it reaped (the checkers, or curl, bash and grep)
    status = -1
    ok_rows = 0


def sample(pid, run):
    """Follows the process until it is a zombie; the last sample before that stands."""
    while True:
        try:
            with open(f"/proc/{pid}/status") as f:
                status = f.read()
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return
        hwm = [line for line in status.splitlines() if line.startswith("VmHWM:")]
        if not hwm:  # a zombie has no memory left to report
            return
        run.own_peak_kb = int(hwm[0].split()[1])
        run.own_cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
        time.sleep(0.05)


def measure(command, output_path):
    run = Run()
    with open(output_path, "wb") as out, open(output_path + ".err", "wb") as err:
        start = time.monotonic()
        proc = subprocess.Popen(command, stdout=out, stderr=err)
        watcher = threading.Thread(target=sample, args=(proc.pid, run))
        watcher.start()
        watcher.join()
        _, status, usage = os.wait4(proc.pid, 0)
        run.wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    run.status = proc.returncode
    run.total_cpu = usage.ru_utime + usage.ru_stime
    with open(output_path, "rb") as f:
        run.ok_rows = sum(1 for line in f if line.rstrip(b"\n").endswith(b",OK"))
    return run


def tarnwell(program, list_path, threads, output):
    """The check command the window's way: the Ostrel beside the program, one process per row."""
    checker = os.path.join(os.path.dirname(program), "Ostrel")
    return measure([program, "check", list_path, "--own", OWN, "--threads", str(threads), "--checker", checker,
                    "--no-history"], output)


def curl_script(list_path, threads, output):
    return measure(["xargs", "-P", str(threads), "-n", "1", "-a", list_path, os.path.join(HERE, "curl_check.sh"),
                    "mysite.example"], output)


def lean_tarnwell(build, work):
    """A copy of Tarnwell with lean_checker as the Ostrel beside it (Tarnwell starts its own folder's)."""
    folder = os.path.join(work, "lean")
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(os.path.join(build, "Tarnwell"), folder)
    shutil.copy2(os.path.join(build, "bench", "lean_checker"), os.path.join(folder, "Ostrel"))
    return os.path.join(folder, "Tarnwell")


def with_farm_cpu(farm, run_fn):
    before = farm.cpu()
    run = run_fn()
    run.farm_cpu = farm.cpu() - before
    return run


def checked(run, rows, what):
    if run.ok_rows != rows:
        sys.exit(f"{what}: {run.ok_rows} of {rows} rows OK (exit status {run.status}); figures would be void")
    return run


def compare(build, work, rows, threads, latency, rounds):
    farm = Farm(latency)
    lean = lean_tarnwell(build, work)
    contenders = {
        "Tarnwell check": lambda out: tarnwell(os.path.join(build, "Tarnwell"), list_path, threads, out),
        "Tarnwell check, lean checker": lambda out: tarnwell(lean, list_path, threads, out),
        f"curl + xargs -P {threads} script": lambda out: curl_script(list_path, threads, out),
    }
    names = list(contenders)
    runs = {name: [] for name in names}
    try:
        list_path = os.path.join(work, f"list-{latency}.txt")
        farm.write_list(list_path, rows)
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                out = os.path.join(work, f"run-{latency}-{r}.out")
                runs[name].append(checked(with_farm_cpu(farm, lambda: contenders[name](out)), rows, name))
    finally:
        farm.close()
    ideal = math.ceil(rows / threads) * 2 * latency
    curl = statistics.median(r.wall for r in runs[names[2]])
    print(f"\n== latency {latency * 1000:.0f} ms, {rows} rows, {threads} threads, {rounds} rounds (medians)")
    print(f"{'':31} {'wall s':>7} {'x ideal':>7} {'x curl':>7} {'own CPU':>7} {'+children':>9} {'farm CPU':>8}"
          f" {'peak MB':>7}   walls")
    print(f"{'ideal':31} {ideal:7.2f}")
    for name in names:
        rs = runs[name]
        wall = statistics.median(r.wall for r in rs)
        x_ideal = f"{wall / ideal:7.3f}" if ideal else f"{'':7}"
        print(f"{name:31} {wall:7.2f} {x_ideal} {wall / curl:7.3f} {statistics.median(r.own_cpu for r in rs):7.2f}"
              f" {statistics.median(r.total_cpu for r in rs):9.2f} {statistics.median(r.farm_cpu for r in rs):8.2f}"
              f" {statistics.median(r.own_peak_kb for r in rs) / 1024:7.1f}   {' '.join('%.2f' % r.wall for r in rs)}")


def big_run(build, work, rows, threads):
    farm = Farm(0)
    try:
        list_path = os.path.join(work, "big.txt")
        farm.write_list(list_path, rows)
        program = lean_tarnwell(build, work)
        run = checked(with_farm_cpu(farm, lambda: tarnwell(program, list_path, threads, os.path.join(work, "big.out"))),
                      rows, "Tarnwell check")
    finally:
        farm.close()
    print(f"\n== {rows} rows at latency 0, {threads} threads, lean checker, one run")
    print(f"wall                               {run.wall:8.1f} s   ({rows / run.wall:.0f} rows/s)")
    print(f"peak memory, Tarnwell itself       {run.own_peak_kb / 1024:8.1f} MB (VmHWM)")
    print(f"CPU, Tarnwell itself               {run.own_cpu:8.1f} s")
    print(f"CPU, Tarnwell with its checkers    {run.total_cpu:8.1f} s")
    print(f"CPU, farm                          {run.farm_cpu:8.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=600)
    parser.add_argument("--threads", type=int, default=30)
    parser.add_argument("--latencies", default="0.2,0")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--big-rows", type=int, default=100000)
    args = parser.parse_args()
    print(f"{os.cpu_count()} cores; load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as work:
        for latency in (float(x) for x in args.latencies.split(",")):
            compare(args.build, work, args.rows, args.threads, latency, args.rounds)
        if args.big_rows:
            big_run(args.build, work, args.big_rows, args.threads)
    print(f"\nload average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
