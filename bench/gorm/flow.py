#!/usr/bin/env python3
"""A UDP flow for the reload blackout: one datagram every interval.

send <host> <port> <seconds> <interval ms>: prints the number sent.
recv <port> <seconds>: prints the number received.
"""
import socket
import sys
import time

if sys.argv[1] == "send":
    host, port, secs, ms = sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    n, start = 0, time.monotonic()
    while time.monotonic() - start < secs:
        try:
            s.sendto(b"x", (host, port))
        except OSError:
            pass
        n += 1
        time.sleep(ms / 1000.0)
    print(n)
else:
    port, secs = int(sys.argv[2]), float(sys.argv[3])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", port))
    s.settimeout(0.2)
    n, start = 0, time.monotonic()
    while time.monotonic() - start < secs:
        try:
            s.recv(16)
            n += 1
        except socket.timeout:
            pass
    print(n)
