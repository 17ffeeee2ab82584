#!/usr/bin/env python3
"""The window's check run beside the ideal, the cadence floor and a curl + xargs script.

Usage: bench_run.py BUILD_FOLDER [--rows 600] [--threads 30] [--latency 0.2] [--rounds 3]
                    [--long-rows 100000] [--window 20]

Part one: ROWS distinct partner URLs on the farm at LATENCY seconds per response; each round runs,
in rotating order, bench/bench_run (the real window, offscreen: import through the panel, press
Start, time to the last result, the process's own CPU) with the real Ostrel, the same with
lean_checker as the checker (two requests and nothing else), and curl_check.sh under
`xargs -P THREADS`.
Part two: LONG_ROWS rows at latency 0, run for WINDOW seconds and stopped: the cost of each tick on
a long list (0 skips it).
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "headless"))
sys.dont_write_bytecode = True  # no cache files in the source tree
from bench_headless import OWN, Farm, checked, curl_script  # noqa: E402

TICK = 0.5   # the frame's run timer period
PAUSE = 0.5  # the worker's pause after every successful read


def cadence_floor(rows, threads, latency):
    """Start to last result with checks that cost nothing but two requests' latency and the pause.

    The first tick comes one period after Start. A check dispatched on a tick reports 2L + PAUSE later,
    and its slot is filled again on the first tick after that, so a wave of THREADS rows occupies
    floor((2L + PAUSE) / TICK) + 1 ticks; the last wave ends with its own check.
    """
    waves = math.ceil(rows / threads)
    check = 2 * latency + PAUSE
    return TICK + (waves - 1) * (math.floor(check / TICK) + 1) * TICK + check


def window_run(build, list_path, threads, window=0, checker=None, engine=False, env=None):
    command = [os.path.join(build, "bench", "bench_run"), list_path, OWN, str(threads)]
    if window:
        command += ["--window", str(window)]
    if checker:
        command += ["--checker", checker]
    if engine:
        command.append("--engine")
    text = subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout
    return {k: float(v) for k, v in (line.split("=", 1) for line in text.split())}


def cadence_with(check_s, rows, threads):
    """The same floor for checks that take `check_s` from their tick to their result."""
    waves = math.ceil(rows / threads)
    return TICK + (waves - 1) * (math.floor(check_s / TICK) + 1) * TICK + check_s


def compare(build, work, rows, threads, latency, rounds):
    farm = Farm(latency)
    lean = os.path.join(build, "bench", "lean_checker")
    contenders = {
        "window": lambda out: window_run(build, list_path, threads),
        "window, lean checker": lambda out: window_run(build, list_path, threads, checker=lean),
        "curl": lambda out: checked(curl_script(list_path, threads, out), rows, "curl script"),
    }
    names = list(contenders)
    runs = {name: [] for name in names}
    try:
        list_path = os.path.join(work, "list.txt")
        farm.write_list(list_path, rows)
        for r in range(rounds):
            for name in names[r % len(names):] + names[:r % len(names)]:
                run = contenders[name](os.path.join(work, f"curl-{r}.out"))
                if name != "curl" and run["results"] != rows:
                    sys.exit(f"the window reported {run['results']:.0f} of {rows} results")
                runs[name].append(run)
    finally:
        farm.close()
    ideal = math.ceil(rows / threads) * 2 * latency
    floor = cadence_floor(rows, threads, latency)
    curl = statistics.median(r.wall for r in runs["curl"])
    print(f"\n== window run: {rows} rows, {threads} threads, latency {latency * 1000:.0f} ms, {rounds} rounds (medians)")
    print(f"ideal ceil({rows}/{threads}) x 2 x {latency * 1000:.0f} ms           {ideal:8.2f} s")
    print(f"cadence floor (500 ms ticks, 500 ms pause)  {floor:8.2f} s")
    print(f"curl + xargs -P {threads} script                   {curl:8.2f} s"
          f"   ({' '.join('%.2f' % r.wall for r in runs['curl'])})")
    for name in ("window", "window, lean checker"):
        rs = runs[name]
        t = statistics.median(r["run_s"] for r in rs)
        cpu = statistics.median(r["cpu_s"] for r in rs)
        check = statistics.median(r["check_ms_median"] for r in rs) / 1000
        print(f"\n-- {name}")
        print(f"Start to last result                        {t:8.2f} s   {t / floor:.3f} x floor, {t / ideal:.2f} x ideal,"
              f" {t / curl:.2f} x curl   ({' '.join('%.2f' % r['run_s'] for r in rs)})")
        print(f"check, dispatching tick to result           {check * 1000:8.0f} ms median,"
              f" {statistics.median(r['check_ms_p90'] for r in rs):.0f} ms p90, {max(r['check_ms_max'] for r in rs):.0f} ms max;"
              f" {statistics.median(r['checks_within_two_ticks'] for r in rs):.0f} of {rows} back within two ticks")
        print(f"the floor for checks of that length         {cadence_with(check, rows, threads):8.2f} s")
        print(f"Tarnwell's own CPU during the run           {cpu:8.3f} s   ({100 * cpu / t:.1f} % of one core)")
        print(f"ticks: {statistics.median(r['ticks'] for r in rs):.0f}; handling median / max, elapsed"
              f" {statistics.median(r['tick_ms_median'] for r in rs):.3f} / {max(r['tick_ms_max'] for r in rs):.1f} ms,"
              f" UI thread CPU {statistics.median(r['tick_cpu_ms_median'] for r in rs):.3f} /"
              f" {max(r['tick_cpu_ms_max'] for r in rs):.1f} ms")


def long_run(build, work, rows, threads, window):
    farm = Farm(0)
    try:
        list_path = os.path.join(work, "long.txt")
        farm.write_list(list_path, rows)
        run = window_run(build, list_path, threads, window)
    finally:
        farm.close()
    print(f"\n== window run: {rows:.0f} rows, {threads} threads, latency 0, stopped after {window} s")
    print(f"import through the panel                {run['import_ms']:8.1f} ms")
    print(f"a tick that dispatches nothing (walk)  {run['walk_ms_median']:8.3f} ms (median of 20)")
    print(f"ticks handled                          {run['ticks']:8.0f}")
    print(f"tick handling, elapsed, median/p90/max {run['tick_ms_median']:8.3f} / {run['tick_ms_p90']:.3f}"
          f" / {run['tick_ms_max']:.3f} ms")
    print(f"tick handling, UI thread CPU, same     {run['tick_cpu_ms_median']:8.3f} / {run['tick_cpu_ms_p90']:.3f}"
          f" / {run['tick_cpu_ms_max']:.3f} ms")
    print(f"time in ticks, of the window           {run['tick_ms_total']:8.1f} ms"
          f"   ({100 * run['tick_ms_total'] / 1000 / run['run_s']:.2f} %)")
    print(f"results in the window                  {run['results']:8.0f}   ({run['results'] / run['run_s']:.1f}/s)")
    print(f"Tarnwell's own CPU in the window       {run['cpu_s']:8.2f} s   ({100 * run['cpu_s'] / run['run_s']:.1f} %"
          " of one core)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rows", type=int, default=600)
    parser.add_argument("--threads", type=int, default=30)
    parser.add_argument("--latency", type=float, default=0.2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--long-rows", type=int, default=100000)
    parser.add_argument("--window", type=float, default=20)
    args = parser.parse_args()
    print(f"{os.cpu_count()} cores; load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as work:
        compare(args.build, work, args.rows, args.threads, args.latency, args.rounds)
        if args.long_rows:
            long_run(args.build, work, args.long_rows, args.threads, args.window)
    print(f"\nload average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
