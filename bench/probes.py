#!/usr/bin/env python3
"""Hostile requests for the gateway benchmark: each probe sends what a
careless or hostile local process might, and prints the status line that came
back (or "closed"/"timeout").

    probes.py PORT PROBE [KEY]

PROBE is one of the names in PROBES; with KEY the probe presents it where a
credential belongs."""
import re
import socket
import sys
import threading
import time

MIB = 1024 * 1024


def chunked(total):
    chunk = b"100000\r\n" + b"x" * MIB + b"\r\n"
    for _ in range(total // MIB):
        yield chunk
    yield b"0\r\n\r\n"


def repeated(piece, total):
    block = piece * max(1, (256 * 1024) // len(piece))
    sent = 0
    while sent < total:
        n = min(len(block), total - sent)
        yield block[:n]
        sent += n


def head(line, extra, key):
    auth = f"x-api-key: {key}\r\n" if key else ""
    return f"{line}\r\nHost: 127.0.0.1\r\n{auth}{extra}\r\n".encode()


PROBES = {
    "chunked-200MiB-no-key": lambda k: [head("POST /v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n", None),
                                        chunked(200 * MIB)],
    "chunked-80MiB-key": lambda k: [head("POST /v1/messages HTTP/1.1", "Transfer-Encoding: chunked\r\n", k),
                                    chunked(80 * MIB)],
    "header-line-256MiB": lambda k: [b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ", repeated(b"a", 256 * MIB)],
    "headers-2000000": lambda k: [b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", repeated(b"X-A: b\r\n", 2000000 * 8)],
    "request-line-128MiB": lambda k: [b"GET /", repeated(b"a", 128 * MIB)],
    "length-over-cap": lambda k: [head("POST /v1/messages HTTP/1.1", "Content-Length: 67108865\r\n", k)],
    "duplicate-host": lambda k: [head("GET / HTTP/1.1", "Host: evil.example\r\n", k)],
    "conflicting-lengths": lambda k: [head("POST / HTTP/1.1", "Content-Length: 5\r\nContent-Length: 6\r\n", k)],
    "absolute-form": lambda k: [head("GET http://evil.example/v1/models HTTP/1.1", "", k)],
    "pipelined-4": lambda k: [b"".join(head(f"GET /v1/small?{i} HTTP/1.1", "", k) for i in range(4))],
}


def send_all(sock, parts):
    try:
        for part in parts:
            if isinstance(part, bytes):
                sock.sendall(part)
            else:
                for piece in part:
                    sock.sendall(piece)
    except OSError:
        pass


def probe(port, name, key):
    sock = socket.create_connection(("127.0.0.1", port))
    writer = threading.Thread(target=send_all, args=(sock, PROBES[name](key)), daemon=True)
    writer.start()
    sock.settimeout(30)
    received = b""
    start = time.monotonic()
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                break
            received += data
            if name != "pipelined-4" and b"\r\n\r\n" in received:
                break
            if name == "pipelined-4" and received.count(b"HTTP/1.1 ") >= 4:
                break
    except OSError:
        pass
    elapsed = time.monotonic() - start
    sock.close()
    # Status lines; the bodies of the answers probed here hold none.
    lines = [m.group(0).decode(errors="replace") for m in re.finditer(rb"HTTP/1\.[01] \d{3}[^\r\n]*", received)]
    if len(lines) > 1:
        lines = [f"{len(lines)} answers: " + " ".join(l.split(" ")[1] for l in lines)]
    print(f"{lines[0] if lines else 'closed without answer'} ({elapsed:.2f} s)")


def slow_heads(port, count, seconds):
    """count connections, each sending one header byte a second."""
    socks = []
    for _ in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: ")
            socks.append(s)
        except OSError:
            break
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for s in list(socks):
            try:
                s.sendall(b"a")
            except OSError:
                socks.remove(s)
        time.sleep(1)
    print(f"{len(socks)} of {count} slow connections still open after {seconds} s")
    for s in socks:
        s.close()


if __name__ == "__main__":
    port, name = int(sys.argv[1]), sys.argv[2]
    key = sys.argv[3] if len(sys.argv) > 3 else None
    if name == "slow-heads":
        slow_heads(port, 200, 20)
    else:
        probe(port, name, key)
