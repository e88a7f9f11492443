#!/usr/bin/env python3
"""A small HTTP proxy on loopback for the Wine tests: forwards absolute-form
requests ("GET http://host:port/path") and tunnels CONNECT, appending each
request's method and target to a log file. Host names ending in ".test" are
resolved to 127.0.0.1, so a fake relay on loopback can stand behind a name
that is not loopback. Prints its port on the first line of standard output.

Usage: connect_proxy.py <log-file>
"""
import http.server
import select
import socket
import socketserver
import sys
import urllib.parse

LOG = sys.argv[1]


def resolve(host):
    return "127.0.0.1" if host.endswith(".test") else host


def log(line):
    with open(LOG, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        log("CONNECT " + self.path)
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((resolve(host), int(port)), timeout=10)
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection Established")
        self.end_headers()
        sockets = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(sockets, [], [], 30)
            if not ready:
                break
            for s in ready:
                data = s.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if s is self.connection else self.connection).sendall(data)

    def forward(self):
        log(self.command + " " + self.path)
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        target = url.path + ("?" + url.query if url.query else "")
        lines = [f"{self.command} {target} HTTP/1.1"]
        for name, value in self.headers.items():
            if name.lower() not in ("proxy-connection", "connection", "keep-alive"):
                lines.append(f"{name}: {value}")
        lines.append("Connection: close")
        try:
            upstream = socket.create_connection((resolve(url.hostname), url.port or 80), timeout=10)
        except OSError:
            self.send_error(502)
            return
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        answer = b""
        while True:
            data = upstream.recv(65536)
            if not data:
                break
            answer += data
        upstream.close()
        self.connection.sendall(answer)
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = forward


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def server_bind(self):
        # HTTPServer's own looks up the host's full name, which can take
        # seconds where name lookups are slow; loopback needs none.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "127.0.0.1", self.server_address[1]


server = Server(("127.0.0.1", 0), Proxy)
print(server.server_address[1], flush=True)
server.serve_forever()
