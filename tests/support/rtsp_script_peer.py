#!/usr/bin/python3
"""A scripted RTSP server on 127.0.0.1 for the RTSP client tests.

  rtsp_script_peer.py SCRIPT_JSON LOG_FILE

Listens on a free port, prints "PORT <n>" on stdout and serves every connection on a thread
of its own until stdin closes. Every request is appended to LOG_FILE as one line
"REQ <conn> <json text of the whole request>"; interleaved frames from the client as
"FRAME <conn> <channel> <hex>"; a closed connection as "CLOSED <conn>".

SCRIPT maps a method to its answer, or to a list of answers used in turn (the last one
repeats); a method that is absent or null gets no answer. An answer is an object:
  status (200), reason ("OK"), headers (list of [name, value]), body (text),
  cseq (format of the CSeq value, "{}" by default; null: no CSeq header),
  key (the CSeq header's name, "CSeq"), frames (list of [channel, hex] sent after the answer),
  close (true: close the connection after the answer), after (text sent raw behind the answer
  and its frames, e.g. a request of the server's own such as ANNOUNCE).
In header values and bodies "{port}" is the server's port and "{url}" the request URL.
"""
import json
import select
import socket
import sys
import threading


def main():
    script = json.loads(sys.argv[1])
    log = open(sys.argv[2], 'a', buffering=1)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', 0))
    server.listen(8)
    port = server.getsockname()[1]
    print('PORT %d' % port, flush=True)
    stop = threading.Event()

    def wait_stdin():
        try:
            sys.stdin.read()
        finally:
            stop.set()

    threading.Thread(target=wait_stdin, daemon=True).start()
    counts = {}
    conn_no = 0
    lock = threading.Lock()

    class Log:
        def write(self, text):
            with lock:
                log.write(text)

    while not stop.is_set():
        ready, _, _ = select.select([server], [], [], 0.1)
        if not ready:
            continue
        conn, _ = server.accept()
        conn_no += 1
        threading.Thread(target=serve, args=(conn, conn_no, script, counts, port, Log(), stop, lock),
                         daemon=True).start()


def answer_for(script, counts, method, lock):
    entry = script.get(method)
    if entry is None:
        return None
    if isinstance(entry, list):
        with lock:
            n = counts.get(method, 0)
            counts[method] = n + 1
        return entry[min(n, len(entry) - 1)] if entry else None
    return entry


def serve(conn, no, script, counts, port, log, stop, lock):
    buf = b''
    while not stop.is_set():
        ready, _, _ = select.select([conn], [], [], 0.1)
        if ready:
            try:
                data = conn.recv(65536)
            except OSError:
                data = b''
            if not data:
                break
            buf += data
        while True:
            if buf[:1] == b'$':
                if len(buf) < 4:
                    break
                n = int.from_bytes(buf[2:4], 'big')
                if len(buf) < 4 + n:
                    break
                log.write('FRAME %d %d %s\n' % (no, buf[1], buf[4:4 + n].hex()))
                buf = buf[4 + n:]
                continue
            end = buf.find(b'\r\n\r\n')
            if end < 0:
                break
            head = buf[:end].decode('latin-1')
            length = 0
            for line in head.split('\r\n')[1:]:
                k, _, v = line.partition(':')
                if k.strip().lower() == 'content-length':
                    length = int(v.strip())
            if len(buf) < end + 4 + length:
                break
            text = buf[:end + 4 + length].decode('latin-1')
            buf = buf[end + 4 + length:]
            log.write('REQ %d %s\n' % (no, json.dumps(text)))
            if not reply(conn, text, script, counts, port, lock):
                conn.close()
                log.write('CLOSED %d\n' % no)
                return
    conn.close()
    log.write('CLOSED %d\n' % no)


def reply(conn, text, script, counts, port, lock):
    first = text.split('\r\n', 1)[0].split(' ')
    method, url = first[0], first[1] if len(first) > 1 else ''
    cseq = ''
    for line in text.split('\r\n')[1:]:
        k, _, v = line.partition(':')
        if k.strip().lower() == 'cseq':
            cseq = v.strip()
    ans = answer_for(script, counts, method, lock)
    if ans is None:
        return True

    def fill(s):
        return s.replace('{port}', str(port)).replace('{url}', url)

    body = fill(ans.get('body', '')).encode('latin-1')
    lines = ['RTSP/1.0 %d %s' % (ans.get('status', 200), ans.get('reason', 'OK'))]
    fmt = ans.get('cseq', '{}')
    if fmt is not None:
        lines.append('%s: %s' % (ans.get('key', 'CSeq'), fmt.replace('{}', cseq)))
    for k, v in ans.get('headers', []):
        lines.append('%s: %s' % (k, fill(v)))
    if body:
        lines.append('Content-Length: %d' % len(body))
    out = ('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1') + body
    for channel, hexdata in ans.get('frames', []):
        data = bytes.fromhex(hexdata)
        out += b'$' + bytes([channel]) + len(data).to_bytes(2, 'big') + data
    out += fill(ans.get('after', '')).encode('latin-1')
    try:
        conn.sendall(out)
    except OSError:
        return False
    return not ans.get('close', False)


if __name__ == '__main__':
    main()
