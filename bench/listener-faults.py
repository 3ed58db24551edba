#!/usr/bin/python3
"""Heartbeat latency while many idle and slowloris connections are open, against one server address.

Opens IDLE connections that send nothing and SLOW connections that send a request head one byte at a time
(one byte per connection per second), then times HEARTBEATS heartbeat posts, each on a new connection, and
prints one line: server, open idle and slow connections at the end, heartbeats answered, p50, p99, max (ms).
    listener-faults.py NAME HOST PORT [IDLE SLOW HEARTBEATS]
"""
import socket
import sys
import time

name, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
idle_count, slow_count, beats = (int(v) for v in (sys.argv[4:7] + ["10000", "2000", "200"][len(sys.argv[4:7]):]))

HEAD = b"POST /heartbeat HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nX-Pad: " + b"a" * 4000
BODY = b"deviceKey=84E0F42A3B6C1D07&time=1700000000000&ip=127.0.11.44&personCount=120&faceCount=118"
BEAT = (b"POST /heartbeat HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        b"Content-Length: " + str(len(BODY)).encode() + b"\r\n\r\n" + BODY)


def open_many(count):
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(True)
        s.connect((host, port))
        sockets.append(s)
    return sockets


def still_open(sockets):
    alive = 0
    for s in sockets:
        try:
            s.setblocking(False)
            data = s.recv(1, socket.MSG_PEEK)
            alive += 0 if data == b"" else 1
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    return alive


idle = open_many(idle_count)
slow = open_many(slow_count)
sent = [0] * len(slow)
next_trickle = time.monotonic()


def trickle():
    """Each slow connection sends its next byte of the head, once a second."""
    global next_trickle
    if time.monotonic() < next_trickle:
        return
    next_trickle = time.monotonic() + 1.0
    for i, s in enumerate(slow):
        if sent[i] < len(HEAD):
            try:
                s.send(HEAD[sent[i]:sent[i] + 1])
                sent[i] += 1
            except OSError:
                pass


time.sleep(1.0)  # the server takes the flood of connections in; then they are simply open
latencies = []
answered = 0
for _ in range(beats):
    trickle()
    start = time.monotonic()
    try:
        s = socket.create_connection((host, port), timeout=10)
        s.sendall(BEAT)
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
        s.close()
        if reply.startswith(b"HTTP/1.1 200"):
            answered += 1
    except OSError:
        pass
    latencies.append((time.monotonic() - start) * 1000)
    time.sleep(0.02)

latencies.sort()
pct = lambda p: latencies[min(len(latencies) - 1, int(len(latencies) * p))]
print("%-8s %7d %7d %9s %8.2f %8.2f %8.2f" % (name, still_open(idle), still_open(slow), "%d/%d" % (answered, beats),
                                              pct(0.5), pct(0.99), latencies[-1]))
