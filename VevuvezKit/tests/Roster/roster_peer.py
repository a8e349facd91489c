#!/usr/bin/python3
# A loopback HTTPS peer for the roster clients' tests. It answers from a script of routes and
# writes every request it receives to a log, one JSON object per line.
#
# Script: {"routes": [{"method": "GET", "target": "/v1/users?x=1", "replies": [reply, ...]}]}
#   a route matches the request line's target exactly, or by prefix when "prefix" is true; its
#   replies are used in order and the last one repeats. reply: {"status": 200, "body": "...",
#   "headers": {"Name": "value"}, "gzip": false, "delay": seconds before answering}. A request no
#   route matches gets 599.
# It prints the port it listens on, then serves until it is killed.
import argparse
import gzip
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--script", required=True)
parser.add_argument("--log", required=True)
args = parser.parse_args()

routes = json.load(open(args.script))["routes"]
used = [0] * len(routes)
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with lock:
            with open(args.log, "a") as log:
                log.write(json.dumps({"method": self.command, "target": self.path,
                                      "headers": {k.lower(): v for k, v in self.headers.items()},
                                      "body": body.decode("utf-8", "replace")}) + "\n")
            reply = {"status": 599, "body": "no route"}
            for i, route in enumerate(routes):
                target = route["target"]
                if route["method"] == self.command and (self.path == target or (route.get("prefix") and self.path.startswith(target))):
                    replies = route["replies"]
                    reply = replies[min(used[i], len(replies) - 1)]
                    used[i] += 1
                    break
        if reply.get("delay"):
            time.sleep(reply["delay"])
        content = reply.get("body", "").encode()
        headers = dict(reply.get("headers", {}))
        if reply.get("gzip") and "gzip" in (self.headers.get("Accept-Encoding") or ""):
            content = gzip.compress(content)
            headers["Content-Encoding"] = "gzip"
        self.send_response(reply["status"])
        for name, value in headers.items():
            self.send_header(name, value)
        if reply["status"] not in (204, 304):
            self.send_header("Content-Length", str(len(content)))
        self.send_header("Connection", "close")
        self.end_headers()
        if reply["status"] not in (204, 304):
            self.wfile.write(content)
        self.close_connection = True

    do_GET = answer
    do_POST = answer


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
