#!/usr/bin/env python3
"""Local HTTPS stand-in of the update server, for tests and demos.

Serves the files of one folder over HTTPS on a loopback port, logs every
request path to a file and, per path, answers with a failure chosen in a rules
file that is read again on every request (so a test can change it between two
calls):

    {"/downloads/dbase/dbase.xml": {"mode": "cut"}}

Modes: "404"; "500" (an HTML error page); "html" (an HTML page with status
200); "cut" (the full length announced, half the body sent, connection
closed); "stall" (nothing answered); "stall_body" (headers and half the body,
then nothing); "redirect" (302 to the path in "to"); "slow" (the full length
announced, the body sent at "rate" bytes a second, SLOW_BYTES_PER_SECOND
unless given); "trickle" (no length announced, the file's bytes and then
filler sent at "rate" bytes a second without end, as a server that never
finishes does).

A file is served in part for a single byte range ("Range: bytes=first-last",
"bytes=first-" or "bytes=-suffix"): 206 with Content-Range, or 416 when the
range starts past the end; several ranges or a malformed header get the whole
file, as RFC 9110 allows. With "ranges": false in a path's rule the server
ignores Range headers (200 with the whole body, "Accept-Ranges: none"). Each
Range header asked for is logged as "RANGE <path> <value>".

--make-certs FOLDER makes a test CA ("ca.pem") and a certificate for
127.0.0.1 and localhost signed by it ("server.pem", "server.key") with openssl.
"""

import argparse
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_SECONDS = 120
SLOW_BYTES_PER_SECOND = 100

CA_CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = Norvane test CA
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
"""

SERVER_CONFIG = """[req]
distinguished_name = dn
prompt = no
[dn]
CN = 127.0.0.1
[v3_server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
"""


def run_openssl(args, folder):
    subprocess.run(["openssl"] + args, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ca.cnf"), "w") as f:
        f.write(CA_CONFIG)
    with open(os.path.join(folder, "server.cnf"), "w") as f:
        f.write(SERVER_CONFIG)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_openssl(["req", "-x509", "-config", "ca.cnf", "-extensions", "v3_ca"] + ec +
                ["-keyout", "ca.key", "-out", "ca.pem", "-days", "3"], folder)
    run_openssl(["req", "-new", "-config", "server.cnf"] + ec +
                ["-keyout", "server.key", "-out", "server.csr"], folder)
    serial = str(int.from_bytes(os.urandom(8), "big"))
    run_openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-set_serial", serial, "-days", "3", "-extfile", "server.cnf",
                 "-extensions", "v3_server", "-out", "server.pem"], folder)


ERROR_PAGE = b"<!DOCTYPE html><html><head><title>Error</title></head><body><h1>Something went wrong</h1></body></html>\n"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # requests go to our own log only
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        # The rule is taken before the request is counted: a test that sees the
        # count rise and then changes the rules must not change this request.
        rule = self.server.rule_for(path)
        self.server.log_request_path(path)
        asked = self.headers.get("Range")
        if asked is not None:
            self.server.log_line("RANGE " + path + " " + asked)
        self.ranges = not rule or rule.get("ranges", True) is not False
        mode = rule.get("mode", "") if rule else ""
        try:
            if mode == "404":
                self.send_body(404, b"<html><body>Not Found</body></html>\n", "text/html")
            elif mode == "500":
                self.send_body(500, ERROR_PAGE, "text/html")
            elif mode == "html":
                self.send_body(200, ERROR_PAGE, "text/html")
            elif mode == "redirect":
                self.send_response(302)
                self.send_header("Location", rule.get("to", "/"))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "stall":
                time.sleep(STALL_SECONDS)
                self.close_connection = True
            elif mode == "trickle":
                body = self.read_file(path) or b""
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                self.send_at_rate(body, int(rule.get("rate") or SLOW_BYTES_PER_SECOND), endless=True)
            elif mode in ("cut", "stall_body", "slow"):
                body = self.read_file(path)
                if body is None:
                    body = ERROR_PAGE
                body = self.start_body(body)
                if body is None:
                    return
                if mode == "slow":
                    self.send_at_rate(body, int(rule.get("rate") or SLOW_BYTES_PER_SECOND))
                else:
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                if mode == "stall_body":
                    time.sleep(STALL_SECONDS)
                self.close_connection = True
            else:
                body = self.read_file(path)
                if body is None:
                    self.send_body(404, b"<html><body>Not Found</body></html>\n", "text/html")
                else:
                    body = self.start_body(body)
                    if body is not None:
                        self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def byte_range(self, size):
        """The (first, last) of a single byte range asked for, "past" for one
        that starts past the end, None for none (or one to ignore)."""
        asked = self.headers.get("Range")
        if not self.ranges or asked is None or not asked.startswith("bytes=") or "," in asked:
            return None
        first, dash, last = asked[len("bytes="):].strip().partition("-")
        if not dash or not (first.isdigit() or last.isdigit()):
            return None
        if not first:  # the last `last` bytes
            if int(last) == 0:
                return "past"
            return (max(0, size - int(last)), size - 1)
        if last and not last.isdigit() or not first.isdigit():
            return None
        start = int(first)
        end = min(int(last), size - 1) if last else size - 1
        if last and int(last) < start:
            return None
        if start >= size:
            return "past"
        return (start, end)

    def start_body(self, body):
        """Sends the headers for the file's body, or the part of it asked for,
        and answers what is to be sent; None when the answer is complete."""
        size = len(body)
        chosen = self.byte_range(size)
        if chosen == "past":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if chosen is None:
            self.send_response(200)
        else:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (chosen[0], chosen[1], size))
            body = body[chosen[0]:chosen[1] + 1]
        self.send_header("Accept-Ranges", "bytes" if self.ranges else "none")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return body

    def send_at_rate(self, body, rate, endless=False):
        # Ten pieces a second, so the rate holds from the first second on; below
        # ten bytes a second one byte at a time. An endless body goes on with
        # filler after the file until the client gives up.
        piece = max(1, rate // 10)
        pause = piece / max(1, rate)
        sent = 0
        while endless or sent < len(body):
            chunk = body[sent:sent + piece]
            if endless and len(chunk) < piece:
                chunk += b" " * (piece - len(chunk))
            self.wfile.write(chunk)
            self.wfile.flush()
            sent += len(chunk)
            time.sleep(pause)

    def send_body(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_file(self, path):
        root = os.path.realpath(self.server.root)
        target = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            return None
        with open(target, "rb") as f:
            return f.read()


class UpdateServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, rules, log, address):
        super().__init__(address, Handler)
        self.root = root
        self.rules_path = rules
        self.log_path = log
        self.log_lock = threading.Lock()

    def rule_for(self, path):
        if not self.rules_path:
            return None
        try:
            with open(self.rules_path, "r") as f:
                return json.load(f).get(path)
        except (OSError, ValueError):
            return None

    def log_request_path(self, path):
        self.log_line("GET " + path)

    def log_line(self, line):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a") as f:
            f.write(line + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make-certs", metavar="FOLDER")
    parser.add_argument("--root", help="folder to serve")
    parser.add_argument("--certs", help="folder with server.pem and server.key")
    parser.add_argument("--rules", help="JSON rules file, read on every request")
    parser.add_argument("--log", help="file to which every request path is appended")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", help="the chosen port is written here once listening")
    args = parser.parse_args()

    if args.make_certs:
        make_certs(args.make_certs)
        if not args.root:
            return 0
    if not args.root or not args.certs:
        parser.error("--root and --certs are needed to serve")

    server = UpdateServer(args.root, args.rules, args.log, ("127.0.0.1", args.port))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w") as f:
            f.write(str(port) + "\n")
        os.replace(temp, args.port_file)
    else:
        print(port, flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
