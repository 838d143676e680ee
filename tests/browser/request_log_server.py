#!/usr/bin/env python3
"""A local web server that writes down every request it gets, for the Windows browser host's test:
a Windows test cannot start and wait for a Linux program, so the test's fixture starts this one.

  request_log_server.py start DIR   serve on a free loopback port in the background; DIR/port
                                    holds the port, DIR/requests.log one line per request
                                    ("METHOD PATH" and then the headers, indented)
  request_log_server.py stop DIR    end the server started in DIR
"""
import http.server
import os
import signal
import sys
import time

PAGE = b"<html><body><p>probe page</p></body></html>"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(self.server.dir, "requests.log"), "a") as log:
            log.write(f"{self.command} {self.path}\n")
            for name, value in self.headers.items():
                log.write(f"  {name}: {value}\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def start(folder):
    os.makedirs(folder, exist_ok=True)
    for name in ("port", "pid", "requests.log"):
        try:
            os.remove(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    if os.fork() == 0:
        # Detached, with no pipe of the caller's held open (CTest waits for those to close).
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.dir = folder
        with open(os.path.join(folder, "pid"), "w") as f:
            f.write(str(os.getpid()))
        with open(os.path.join(folder, "port.tmp"), "w") as f:
            f.write(str(server.server_address[1]))
        os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
        server.serve_forever()
        os._exit(0)
    deadline = time.time() + 10
    while not os.path.exists(os.path.join(folder, "port")):
        if time.time() > deadline:
            sys.exit("server did not start")
        time.sleep(0.05)


def stop(folder):
    try:
        with open(os.path.join(folder, "pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (FileNotFoundError, ProcessLookupError):
        pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    (start if sys.argv[1] == "start" else stop)(sys.argv[2])
