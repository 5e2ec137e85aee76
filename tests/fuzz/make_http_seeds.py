#!/usr/bin/env python3
"""Seeds for http_fuzz: requests and responses in every body mode, pipelined requests.  make_http_seeds.py <dir>."""
import os
import sys


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = [
        b'GET /a/b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nConnection: keep-alive\r\n\r\n',
        b'POST /up HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello',
        b'POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n5\r\nhello\r\n3;e=1\r\nabc\r\n0\r\nT: v\r\n\r\n',
        b'HTTP/1.0 200 OK\r\nServer: x\r\n\r\nclose delimited body',
        b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok',
        b'GET /a\r\nX: a\r\n b\r\n\r\n',
        b'\r\n\r\nGET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab',
        b'GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\n\r\nPOST /c HTTP/1.1\r\nContent-Length: 2\r\n\r\nab',
        b'PUT /2 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nxyz\r\n0\r\n\r\nGET /3 HTTP/1.1\r\n\r\n',
        b'POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n',
    ]
    # The first byte's high bit frames requests as a server does (pipelining, budgets).
    for i, s in enumerate(seeds):
        for step in (7, 0x87):
            for flags in (0x00, 0x41, 0xBF):
                with open(os.path.join(out, 'seed%d_%02x_%02x.http' % (i, step, flags)), 'wb') as f:
                    f.write(bytes([step, flags]) + s)


if __name__ == '__main__':
    main()
