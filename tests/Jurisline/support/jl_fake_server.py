#!/usr/bin/env python3
"""A stand-in for the client's HTTP JSON servers, on 127.0.0.1 only.

    jl_fake_server.py --table TABLE.json --record REQUESTS.jsonl [--static DIR]

Prints its port on the first line of stdout. For every request it appends one JSON line to the
record file (method, path, headers, body as latin-1 text) before it answers. The table is read
again on every request, so a test can change it between requests; it maps a path (without the
query) to {"status": 200, "body": <text or JSON value>, "delay": seconds, "action": "silent" |
"close", "after": "/other", "holdUntil": N, "when": {...}, "contentType": "...", "headers": {"Name":
"value"}, "length": "none", "cutAt": N, "pace": [N, S]}, or to a list of such answers. "after" holds the answer until a request for that other
path has arrived, "holdUntil" until N requests of this path have arrived, this one the first
(60 s at most each).
Of a list, the first answer whose "when" fields all equal the same top-level fields of the
request's JSON body is used (an answer without "when" matches any request); none matching: 404.
"silent" reads the request and never answers (the connection is held until the client goes);
"close" drops the connection without a word. A path missing from the table is served from the
static folder when a file of that name lies inside it, else 404.
"""
import argparse
import json
import mimetypes
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MAX_BODY = 16 * 1024 * 1024

args = None
record_lock = threading.Lock()
seen_paths = set()
path_counts = {}
seen_changed = threading.Condition(record_lock)
AFTER_LIMIT_S = 60


def load_table():
    try:
        with open(args.table, encoding='utf-8') as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def choose(answers, body):
    """The first answer whose "when" fields all equal the request body's."""
    try:
        request = json.loads(body.decode('utf-8')) if body else {}
    except ValueError:
        request = {}
    if not isinstance(request, dict):
        request = {}
    for answer in answers:
        when = answer.get('when') or {}
        if all(k in request and request[k] == v for k, v in when.items()):
            return answer
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, fmt, *a):  # quiet: the record file is the log
        pass

    def _read_body(self):
        length = int(self.headers.get('Content-Length') or 0)
        if length < 0 or length > MAX_BODY:
            return None
        return self.rfile.read(length) if length else b''

    def _record(self, body):
        entry = {'method': self.command, 'path': self.path,
                 'headers': [[k, v] for k, v in self.headers.items()],
                 'body': body.decode('latin-1')}
        with record_lock:
            with open(args.record, 'a', encoding='utf-8') as f:
                f.write(json.dumps(entry) + '\n')
            path = self.path.split('?', 1)[0]
            seen_paths.add(path)
            path_counts[path] = path_counts.get(path, 0) + 1
            seen_changed.notify_all()
            return path_counts[path]

    def _handle(self):
        body = self._read_body()
        if body is None:
            self.send_error(413)
            return
        # The table as it stands when the request is recorded: a test that sees the request and
        # then changes the table changes only the answers of later requests.
        path = self.path.split('?', 1)[0]
        entry = load_table().get(path)
        arrived = self._record(body)
        if entry is None:
            self._static(path)
            return
        if isinstance(entry, list):
            entry = choose(entry, body)
            if entry is None:
                self.send_error(404)
                return
        if entry.get('holdUntil'):
            wanted = arrived + int(entry['holdUntil']) - 1
            with seen_changed:
                seen_changed.wait_for(lambda: path_counts.get(path, 0) >= wanted, AFTER_LIMIT_S)
        if entry.get('delay'):
            time.sleep(float(entry['delay']))
        if entry.get('after'):
            with seen_changed:
                seen_changed.wait_for(lambda: entry['after'] in seen_paths, AFTER_LIMIT_S)
        action = entry.get('action')
        if action == 'silent':
            # Held until the client gives up and closes.
            while self.rfile.read(1):
                pass
            self.close_connection = True
            return
        if action == 'close':
            self.close_connection = True
            return
        payload = entry.get('body', '')
        if not isinstance(payload, str):
            payload = json.dumps(payload)
        data = payload.encode('utf-8')
        self.send_response(int(entry.get('status', 200)))
        self.send_header('Content-Type', entry.get('contentType', 'application/json;charset=UTF-8'))
        for name, value in (entry.get('headers') or {}).items():
            self.send_header(str(name), str(value))
        # "length": "none" sends no Content-Length (the body ends when the connection closes);
        # "cutAt": N announces the whole body but closes after N bytes; "pace": [N, S] sends
        # N bytes at a time with S seconds between them.
        cut = entry.get('cutAt')
        if entry.get('length') != 'none':
            self.send_header('Content-Length', str(len(data)))
        if entry.get('length') == 'none' or cut is not None:
            self.send_header('Connection', 'close')
            self.close_connection = True
        self.end_headers()
        if cut is not None:
            data = data[:int(cut)]
        pace = entry.get('pace')
        if pace:
            step, pause = int(pace[0]), float(pace[1])
            for at in range(0, len(data), step):
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                time.sleep(pause)
        else:
            self.wfile.write(data)

    def _static(self, path):
        if args.static:
            root = os.path.realpath(args.static)
            full = os.path.realpath(os.path.join(root, path.lstrip('/')))
            if full.startswith(root + os.sep) and os.path.isfile(full):
                with open(full, 'rb') as f:
                    data = f.read()
                self.send_response(200)
                kind = mimetypes.guess_type(full)[0]
                if kind:
                    self.send_header('Content-Type', kind)
                self.send_header('Content-Length', str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
        self.send_error(404)

    do_GET = _handle
    do_POST = _handle
    do_PUT = _handle
    do_DELETE = _handle


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that goes before its answer is written (an aborted or capped reply) is
        # expected: no traceback for it.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument('--table', required=True)
    parser.add_argument('--record', required=True)
    parser.add_argument('--static')
    args = parser.parse_args()
    server = Server(('127.0.0.1', 0), Handler)
    print(server.server_address[1], flush=True)
    # Ends with its parent: stdin closes when the test goes.
    threading.Thread(target=lambda: (sys.stdin.read(), server.shutdown()), daemon=True).start()
    server.serve_forever()


if __name__ == '__main__':
    main()
