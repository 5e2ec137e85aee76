#!/usr/bin/env python3
"""An HTTP/1.1 server on 127.0.0.1 for the HTTP client tests (python3 http.server).

Prints its port on the first line of stdout, then serves until stdin closes.
  /plain     "plain body" with Content-Length, kept alive
  /chunked   three chunks, kept alive
  /unsized   "unsized body" without length, then the connection closes
  /slow      a Content-Length body written in two parts a little apart
  /missing   404 with a body
  /conns     the number of connections accepted so far, as text
  /empty     200 with Content-Length 0
POST (the request body is read and dropped):
  /soap/echo-headers  200 text/xml envelope whose Headers element lists the request's header
                      lines in order, "name: value" joined by "|"
  /soap/fault11       500 with a SOAP 1.1 fault (faultstring "stub 1.1 fault")
  /soap/fault12       500 with a SOAP 1.2 fault (Reason/Text "stub 1.2 fault")
  /soap/notfault      500 text/plain that mentions "Fault" but is no envelope
  /json/error         500 with a JSON error document
  /json/ok            200 {"nValue":7}
  /empty              200 with Content-Length 0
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
        elif self.path == '/empty':
            self.sized(200, b'')
        else:
            self.sized(404, b'no such page')

    def typed(self, code, kind, body):
        self.send_response(code)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        if length:
            self.rfile.read(length)
        if self.path == '/soap/echo-headers':
            lines = '|'.join('%s: %s' % (k, v) for k, v in self.headers.items())
            lines = lines.replace('&', '&amp;').replace('<', '&lt;')
            body = (SOAP11_HEAD + '<Headers>%s</Headers>' % lines + SOAP11_TAIL).encode()
            self.typed(200, 'text/xml; charset=UTF-8', body)
        elif self.path == '/soap/fault11':
            body = (SOAP11_HEAD + '<soapenv:Fault><faultcode>soapenv:Server</faultcode>'
                    '<faultstring>stub 1.1 fault</faultstring></soapenv:Fault>' + SOAP11_TAIL).encode()
            self.typed(500, 'text/xml; charset=UTF-8', body)
        elif self.path == '/soap/fault12':
            body = ('<?xml version="1.0"?><env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope">'
                    '<env:Body><env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code>'
                    '<env:Reason><env:Text xml:lang="en">stub 1.2 fault</env:Text></env:Reason>'
                    '</env:Fault></env:Body></env:Envelope>').encode()
            self.typed(500, 'application/soap+xml; charset=utf-8', body)
        elif self.path == '/soap/notfault':
            self.typed(500, 'text/plain', b'Fault: the service failed')
        elif self.path == '/json/error':
            self.typed(500, 'application/json',
                       b'{"Version":"10","ResultCode":"10001","Description":"stub"}')
        elif self.path == '/json/ok':
            self.typed(200, 'application/json', b'{"nValue":7}')
        elif self.path == '/empty':
            self.sized(200, b'')
        else:
            self.sized(404, b'no such page')


SOAP11_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>')
SOAP11_TAIL = '</soapenv:Body></soapenv:Envelope>'


def main():
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == '__main__':
    main()
