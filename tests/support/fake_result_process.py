#!/usr/bin/env python3
"""A stand-in for orvantix-results in the tests of the tray program's side.

It takes its end of the result channel from --channel-descriptor, as the real
one does, and tells the test, over the Unix socket ORVANTIX_TEST_RESULTS
names, that it started (with its arguments), every message the tray program
sends it, and when the channel closes. The test asks it, over the same
socket, to send a line to the tray program ({"send": {...}}), to crash
({"crash": true}: SIGABRT) or to stay after "quit" ({"ignoreQuit": true}).
With ORVANTIX_TEST_RESULTS_DELAY (seconds) it starts that much later, as a
slow start does. It quits on "quit" or when the channel closes.
"""
import json
import os
import select
import socket
import sys
import time

arguments = sys.argv[1:]
delay = float(os.environ.get("ORVANTIX_TEST_RESULTS_DELAY", "0"))
if delay:
    time.sleep(delay)
shell = socket.socket(fileno=int(arguments[arguments.index("--channel-descriptor") + 1]))
test = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
test.connect(os.environ["ORVANTIX_TEST_RESULTS"])


def tell(message):
    test.sendall((json.dumps(message) + "\n").encode())


tell({"started": os.getpid(), "arguments": arguments})
ignore_quit = False
pending = {shell: b"", test: b""}
while True:
    readable, _, _ = select.select([shell, test], [], [])
    # What the test asked comes first: it was asked before anything the
    # tray program sends at the same time (to stay after a quit, say).
    for source in sorted(readable, key=lambda s: s is not test):
        data = source.recv(65536)
        if not data:
            if source is shell:
                tell({"channelClosed": True})
            sys.exit(0)
        pending[source] += data
        while b"\n" in pending[source]:
            line, pending[source] = pending[source].split(b"\n", 1)
            message = json.loads(line)
            if source is shell:
                tell({"got": message})
                if message.get("kind") == "quit" and not ignore_quit:
                    sys.exit(0)
            else:
                if "send" in message:
                    shell.sendall((json.dumps(message["send"]) + "\n").encode())
                if message.get("ignoreQuit"):
                    ignore_quit = True
                if message.get("crash"):
                    os.abort()
