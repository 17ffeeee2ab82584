#!/usr/bin/env python3
"""What reading robots.txt costs a run: `Tarnwell check --report` with it and with --no-robots.

Usage: bench_robots.py BUILD_FOLDER [--rounds 3] [--latency 0.2]

Two farms on ports of 127.0.0.1 (a server is its scheme, host and port), every page linked:
  spread: 600 rows over 300 servers, 30 in flight, LATENCY before each reply; each server's
          robots.txt is small. A server's first check waits one more round trip for the file, its
          second finds it known: ideal 2.5 x LATENCY a row on average against 2 without.
  huge:   60 rows over 30 servers, 30 in flight, no latency; each robots.txt is 10 MB of comments
          with a rule at its end. Only 500 KiB a file may be read: peak memory stays that of the
          run without robots.txt. Reference for the time: `curl` reading the first 500 KiB of every
          server's file at once and hanging up (the farm, one Python process, pushing 30 x 10 MB is
          most of either).
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "headless"))
from bench_engine_run import OWN, all_linked, timed  # noqa: E402
from farm import farm_arguments, farm_list  # noqa: E402

FARM = r"""
import asyncio, sys
sys.path.insert(0, sys.argv[4])
from farm import reply_of, serve_many
latency, count, robots_bytes = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
page = reply_of(0)
rules = b"User-agent: *\nDisallow: /private/\n"
body = rules if robots_bytes <= len(rules) else (
    b"User-agent: *\n" + (b"# " + b"x" * 98 + b"\n") * (robots_bytes // 101) + b"Disallow: /\n")
robots = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % len(body) + body
asyncio.run(serve_many(count, latency, lambda head: robots if head.startswith(b"GET /robots.txt ") else page))
"""


def scenario(build, name, servers, rows, threads, latency, robots_bytes, rounds):
    with farm_list(FARM, [latency, servers, robots_bytes], rows) as (work, list_path, ports):
        base = [os.path.join(build, "Tarnwell"), "check", list_path, "--own", OWN, "--threads", str(threads),
                "--no-history", "--report", os.path.join(work, "report.csv")]
        runs = {"robots.txt read": base, "--no-robots": base + ["--no-robots"]}
        if robots_bytes:
            fetches = " ".join(f"(curl -s http://127.0.0.1:{port}/robots.txt | head -c 512000 >/dev/null) &"
                               for port in ports)
            runs["curl, 500 KiB each"] = ["sh", "-c", fetches + " wait"]
        figures = {run: [] for run in runs}
        for _ in range(rounds):
            for run, cmd in runs.items():
                wall, cpu, mb, out = timed(cmd, work)
                if cmd[0] != "sh":
                    all_linked("tarnwell", out, rows)
                figures[run].append((wall, cpu, mb))
    print(f"{name}: {rows} rows over {servers} servers, {threads} in flight, latency {latency} s, "
          f"robots.txt {robots_bytes} bytes; medians of {rounds}")
    medians = {run: [statistics.median(v[i] for v in values) for i in range(3)] for run, values in figures.items()}
    without = medians["--no-robots"]
    for run, (wall, cpu, mb) in medians.items():
        print(f"  {run:16s} wall {wall:6.2f} s ({wall / without[0]:.2f} x)  CPU {cpu:5.2f} s "
              f"({cpu / without[1]:.2f} x)  peak {mb:5.1f} MB")


def main():
    args = farm_arguments()
    scenario(args.build, "spread", 300, 600, 30, args.latency, 0, args.rounds)
    scenario(args.build, "huge", 30, 60, 30, 0.0, 10 << 20, args.rounds)


if __name__ == "__main__":
    main()
