#!/usr/bin/env python3
"""A small partner site for the demo, on 127.0.0.1 only.

Prints the port it listens on as its first line, then serves until killed. Optional latency per
response (seconds) as the first argument, for benchmarks.
"""
import http.server
import socketserver
import sys
import time

OWN = "http://www.mysite.example/"

PAGES = {
    "/linked.html": f'<html><body><p>Friends:</p><a href="{OWN}">My Site</a></body></html>',
    "/nofollow.html": f'<html><body><p>Friends:</p><a href="{OWN}" rel="nofollow">My Site</a></body></html>',
    "/nolink.html": '<html><body><p>No friends here.</p><a href="http://other.example/">Other</a></body></html>',
    "/textonly.html": '<html><body><p>We used to link to mysite.example, not any more.</p></body></html>',
}
REDIRECTS = {"/moved": "/linked.html"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    latency = 0.0

    def do_GET(self):
        if self.latency:
            time.sleep(self.latency)
        path = self.path.split("?", 1)[0]
        if path in REDIRECTS:
            self.send_response(301)
            self.send_header("Location", REDIRECTS[path])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        page = PAGES.get(path)
        if page is None:
            body = b"<html><body>Not here</body></html>"
            self.send_response(404)
        else:
            body = page.encode()
            self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128


def main():
    Handler.latency = float(sys.argv[1]) if len(sys.argv) > 1 else 0.0
    with Server(("127.0.0.1", 0), Handler) as server:
        print(server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
