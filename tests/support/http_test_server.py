#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 for the HTTP client tests (python3 http.server).

Prints its port on the first line of stdout, then serves until stdin closes.
  /plain     "plain body" with Content-Length, kept alive
  /chunked   three chunks, kept alive
  /unsized   "unsized body" without length, then the connection closes
  /slow      a Content-Length body written in two parts a little apart
  /missing   404 with a body
  /conns     the number of connections accepted so far, as text
"""
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

accepted = 0
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def setup(self):
        global accepted
        with lock:
            accepted += 1
        super().setup()

    def log_message(self, *args):
        pass

    def sized(self, code, body):
        self.send_response(code)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == '/plain':
            self.sized(200, b'plain body')
        elif self.path == '/conns':
            with lock:
                n = accepted
            self.sized(200, str(n).encode())
        elif self.path == '/chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            for part in (b'first,', b'second,', b'third'):
                self.wfile.write(b'%x\r\n%s\r\n' % (len(part), part))
            self.wfile.write(b'0\r\n\r\n')
        elif self.path == '/unsized':
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            self.wfile.write(b'unsized body')
            self.wfile.flush()
            self.close_connection = True
        elif self.path == '/slow':
            body = b'slow-' * 400
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body[:1000])
            self.wfile.flush()
            time.sleep(0.2)
            self.wfile.write(body[1000:])
        else:
            self.sized(404, b'no such page')


def main():
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == '__main__':
    main()
