#!/usr/bin/env python3
"""HTTPS server for the server-client tests, on 127.0.0.1 only.

Usage: https_test_server.py DOCROOT CERT KEY REQUEST_LOG [DRIP_SECONDS]
Serves DOCROOT (the query of a request is ignored), prints its port on the first line and appends
"METHOD PATH" of every request to REQUEST_LOG. Special paths: /redirect answers 302, /endless
streams data without a length until the client gives up, /busy answers 503 with a reason that
names the product family. Every GET below /drip/ announces 1000000 bytes and then sends 40 bytes
every DRIP_SECONDS (default 20), a server that never ends its answer and never falls silent.
"""
import http.server
import ssl
import sys
import time

DOCROOT, CERT, KEY, LOG = sys.argv[1:5]
DRIP_SECONDS = float(sys.argv[5]) if len(sys.argv) > 5 else 20.0
DRIP_LENGTH = 1000000
DRIP_CHUNK = b"y" * 40


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=DOCROOT, **kwargs)

    def parse_request(self):
        if not super().parse_request():
            return False
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path}\n")
        return True

    def do_GET(self):
        if self.path.startswith("/files/redirect"):
            self.send_response(302)
            self.send_header("Location", "https://127.0.0.1/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/files/busy"):
            self.send_response(503, "Vorlek backend busy")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/drip/"):
            self.send_response(200)
            self.send_header("Content-Length", str(DRIP_LENGTH))
            self.end_headers()
            try:
                for _ in range(DRIP_LENGTH // len(DRIP_CHUNK)):
                    self.wfile.write(DRIP_CHUNK)
                    self.wfile.flush()
                    time.sleep(DRIP_SECONDS)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        if self.path.startswith("/files/endless"):
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * 65536
            try:
                for _ in range(1024):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        super().do_GET()

    def log_message(self, format, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
