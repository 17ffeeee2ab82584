#!/usr/bin/env python3
"""The benchmarks' partner farm: every page on 127.0.0.1 links to the own site.

Usage: farm.py [LATENCY_SECONDS [PAGE_BYTES | corpus]]   prints its port, then serves until killed.

"corpus" serves the real-world-shaped pages of corpus.py (100-500 KB, many links, inline scripts)
instead of the small page: the request for "?row=N" gets page N modulo their count.

One asyncio loop serves any number of kept-alive connections at once; each reply waits LATENCY and
then goes out in one write with TCP_NODELAY, so no reply is held back by Nagle's algorithm and the
latency is the only wait a client sees.
"""
import argparse
import asyncio
import contextlib
import os
import re
import socket
import subprocess
import sys
import tempfile

import corpus

PAGE = b'<html><body><p>Friends:</p><a href="http://www.mysite.example/">My Site</a></body></html>'


def reply_of(size):
    """The reply, its page padded with text after the link to SIZE bytes when asked."""
    page = PAGE if size <= len(PAGE) else PAGE[:-14] + b"<p>" + b"x" * (size - len(PAGE) - 7) + b"</p>" + PAGE[-14:]
    return page_reply(page)


def page_reply(page):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(page)) + page


async def serve(reader, writer, latency, reply):
    writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            if latency:
                await asyncio.sleep(latency)
            if callable(reply):
                writer.write(reply(head))
            elif isinstance(reply, list):
                row = re.search(rb"row=(\d+)", head)
                writer.write(reply[int(row.group(1)) % len(reply) if row else 0])
            else:
                writer.write(reply)
            await writer.drain()
            if b"connection: close" in head.lower():
                break
    except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
        pass
    finally:
        writer.close()


async def serve_many(count, latency, reply):
    """COUNT servers on ports of 127.0.0.1 (COUNT servers to a run), each answering as serve() does; prints
    their ports on one line."""
    servers = [await asyncio.start_server(lambda r, w: serve(r, w, latency, reply), "127.0.0.1", 0, backlog=4096)
               for _ in range(count)]
    print(" ".join(str(s.sockets[0].getsockname()[1]) for s in servers), flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


def farm_arguments():
    """BUILD_FOLDER [--rounds 3] [--latency 0.2], as the benchmarks over a farm of servers take them."""
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--latency", type=float, default=0.2)
    return parser.parse_args()


@contextlib.contextmanager
def farm_list(script, args, rows):
    """Runs the Python source SCRIPT with ARGS and this folder as its arguments; it prints the ports of its
    servers on one line. Yields (work folder, list path, ports), the list holding ROWS partner URLs in list
    order cycling over the servers; the farm ends with the block."""
    here = os.path.dirname(os.path.abspath(__file__))
    farm = subprocess.Popen([sys.executable, "-c", script, *map(str, args), here], stdout=subprocess.PIPE, text=True)
    try:
        ports = farm.stdout.readline().split()
        with tempfile.TemporaryDirectory() as work:
            list_path = os.path.join(work, "list.txt")
            with open(list_path, "w") as f:
                for row in range(rows):
                    f.write(f"http://127.0.0.1:{ports[row % len(ports)]}/p{row}\n")
            yield work, list_path, ports
    finally:
        farm.kill()


async def main():
    latency = float(sys.argv[1]) if len(sys.argv) > 1 else 0.0
    size = sys.argv[2] if len(sys.argv) > 2 else "0"
    reply = [page_reply(p) for p in corpus.pages()] if size == "corpus" else reply_of(int(size))
    server = await asyncio.start_server(lambda r, w: serve(r, w, latency, reply), "127.0.0.1", 0, backlog=4096)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
