#!/usr/bin/env python3
"""A local stand-in for the model services, for the tests.

It listens on 127.0.0.1 at a free port and answers every HTTP request with the
next response the test has scripted, byte for byte: the status line, the
headers, and the body in steps (bytes, pauses, gates the test opens), ended
normally or by closing the connection in the middle. It records every request
(method, target, headers, body). A request in absolute form ("POST http://...")
or a CONNECT is recorded as one that came through it as an HTTP proxy; a
CONNECT is refused, so nothing ever leaves the machine.

The test drives it over standard input and output, one JSON object per line:

    -> {"op": "script", "responses": [...]}    <- {"ok": true}
    -> {"op": "release", "gate": "g"}           <- {"ok": true}
    -> {"op": "requests"}                       <- {"ok": true, "requests": [...]}

The first line it prints is {"port": N}. It exits when standard input closes.

A response: {"status": 200, "reason": "OK", "headers": [["Name", "value"]],
"framing": "chunked" | "length" | "close" (no length: the body ends when the
connection closes), "stall": seconds before the status line, "headPause":
seconds between the bytes of the status line and headers (sent one by one),
"steps": [{"data": base64} | {"delay": seconds} | {"gate": name}
          | {"repeat": base64, "pause": seconds}],
"end": "normal" | "abrupt"}.

A "repeat" step sends its data again and again, with the pause between (none:
as fast as the connection takes it), until the client goes away; the steps
after it are never reached. Each recorded request says how its answer ended:
"open" while it is being sent, "complete", or "disconnected" when the client
closed the connection before the answer was whole.
"""

import base64
import collections
import json
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GATE_TIMEOUT = 60.0


class Script:
    def __init__(self):
        self.lock = threading.Lock()
        self.responses = collections.deque()
        self.requests = []
        self.gates = collections.defaultdict(threading.Event)

    def add(self, responses):
        with self.lock:
            self.responses.extend(responses)

    def next_response(self):
        with self.lock:
            return self.responses.popleft() if self.responses else None

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def gate(self, name):
        with self.lock:
            return self.gates[name]


SCRIPT = Script()

UNSCRIPTED = {
    "status": 500,
    "headers": [["Content-Type", "application/json"]],
    "framing": "length",
    "steps": [{"data": base64.b64encode(
        b'{"error": {"message": "mock server: no response scripted"}}').decode()}],
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, format, *args):  # keep the test output clean
        pass

    def handle_one_request(self):
        self.entry = None
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            if self.entry is not None:
                self.entry["ended"] = "disconnected"

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def do_CONNECT(self):
        # A tunnel asked of it as a proxy (an https address): recorded, refused.
        self.record(b"", False)
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self.close_connection = True
        self.entry["ended"] = "complete"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parsed = urllib.parse.urlsplit(self.path)
        self.record(body, bool(parsed.scheme))
        self.send(SCRIPT.next_response() or UNSCRIPTED)
        self.entry["ended"] = "complete"

    def record(self, body, via_proxy):
        path = self.path
        if via_proxy:
            parsed = urllib.parse.urlsplit(self.path)
            path = parsed.path + ("?" + parsed.query if parsed.query else "")
        # Its "ended" changes later, while the control thread may be reading
        # it: the entry's keys are all there from the start.
        self.entry = {
            "method": self.command,
            "target": self.path,
            "path": path,
            "viaProxy": via_proxy or self.command == "CONNECT",
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode(),
            # When the request had arrived whole, on the system's monotonic clock.
            "arrival": time.monotonic(),
            "ended": "open",
        }
        SCRIPT.record(self.entry)

    def send(self, response):
        time.sleep(response.get("stall", 0))
        steps = response.get("steps", [])
        framing = response.get("framing", "chunked")
        chunked = framing == "chunked"
        self.send_response(response.get("status", 200), response.get("reason"))
        for name, value in response.get("headers", []):
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif framing == "close":
            self.send_header("Connection", "close")
        else:
            total = sum(len(base64.b64decode(s["data"])) for s in steps if "data" in s)
            self.send_header("Content-Length", str(total))
        head_pause = response.get("headPause")
        if head_pause is None:
            self.end_headers()
            self.wfile.flush()
        else:
            self._headers_buffer.append(b"\r\n")
            head = b"".join(self._headers_buffer)
            self._headers_buffer = []
            for index in range(len(head)):
                if index:
                    time.sleep(head_pause)
                self.wfile.write(head[index:index + 1])
                self.wfile.flush()
        for step in steps:
            if "data" in step:
                data = base64.b64decode(step["data"])
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                else:
                    self.wfile.write(data)
                self.wfile.flush()
            elif "delay" in step:
                time.sleep(step["delay"])
            elif "gate" in step:
                SCRIPT.gate(step["gate"]).wait(GATE_TIMEOUT)
            elif "repeat" in step:
                self.repeat(base64.b64decode(step["repeat"]), step.get("pause", 0), chunked)
        if response.get("end", "normal") == "abrupt" or framing == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()


    def repeat(self, data, pause, chunked):
        # Ends only when a write fails because the client has gone.
        block = b"%x\r\n%s\r\n" % (len(data), data) if chunked else data
        while True:
            self.wfile.write(block)
            self.wfile.flush()
            if pause:
                time.sleep(pause)


def serve_control(server):
    out_lock = threading.Lock()

    def reply(obj):
        with out_lock:
            sys.stdout.write(json.dumps(obj) + "\n")
            sys.stdout.flush()

    reply({"port": server.server_address[1]})
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            command = json.loads(line)
            op = command["op"]
            if op == "script":
                SCRIPT.add(command["responses"])
                reply({"ok": True})
            elif op == "release":
                SCRIPT.gate(command["gate"]).set()
                reply({"ok": True})
            elif op == "requests":
                reply({"ok": True, "requests": SCRIPT.recorded()})
            else:
                reply({"ok": False, "error": "unknown op " + op})
        except Exception as error:  # report, keep serving
            reply({"ok": False, "error": repr(error)})


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    serve_control(server)


if __name__ == "__main__":
    main()
