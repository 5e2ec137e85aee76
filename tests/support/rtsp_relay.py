#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 between an RTSP client and a server, for the download tests.

  rtsp_relay.py SERVER_PORT [--no-bye]

Listens on a free port, prints "PORT <n>" on stdout and relays every connection to
127.0.0.1:SERVER_PORT. The server's side is read as RTSP answers and interleaved frames ('$',
channel, 16-bit length): with --no-bye an RTCP frame that carries a BYE is not passed on, and
the client's connection is closed (a FIN) in its place, as a server that hangs up without
saying that the stream ended. A line "drop" on stdin resets every client connection at once
(an RST), as a network that drops it. Runs until stdin closes.
"""
import socket
import struct
import sys
import threading

lock = threading.Lock()
clients = []  # the client sockets still open


def has_bye(rtcp):
    """True when a compound RTCP packet holds a BYE (packet type 203)."""
    at = 0
    while at + 4 <= len(rtcp):
        if rtcp[at + 1] == 203:
            return True
        at += 4 * (struct.unpack('>H', rtcp[at + 2:at + 4])[0] + 1)
    return False


def close_client(client, reset):
    with lock:
        if client not in clients:
            return
        clients.remove(client)
    try:
        if reset:
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        else:
            client.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    client.close()


def to_server(client, server):
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            server.sendall(data)
    except OSError:
        pass
    try:
        server.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def next_unit(buf):
    """The length of the first whole unit of buf (a frame or an RTSP message), or 0."""
    if buf[:1] == b'$':
        if len(buf) < 4:
            return 0
        length = 4 + struct.unpack('>H', buf[2:4])[0]
        return length if len(buf) >= length else 0
    end = buf.find(b'\r\n\r\n')
    if end < 0:
        return 0
    length = end + 4
    for line in buf[:end].split(b'\r\n'):
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length += int(value.strip())
    return length if len(buf) >= length else 0


def to_client(server, client, no_bye):
    buf = b''
    try:
        while True:
            data = server.recv(65536)
            if not data:
                break
            buf += data
            while True:
                length = next_unit(buf)
                if not length:
                    break
                unit, buf = buf[:length], buf[length:]
                if no_bye and unit[:1] == b'$' and unit[1] % 2 == 1 and has_bye(unit[4:]):
                    close_client(client, False)
                    return
                client.sendall(unit)
    except OSError:
        pass
    close_client(client, False)


def main():
    target = int(sys.argv[1])
    no_bye = '--no-bye' in sys.argv[2:]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    print('PORT %d' % listener.getsockname()[1], flush=True)

    def accept():
        while True:
            client, _ = listener.accept()
            server = socket.create_connection(('127.0.0.1', target))
            with lock:
                clients.append(client)
            threading.Thread(target=to_server, args=(client, server), daemon=True).start()
            threading.Thread(target=to_client, args=(server, client, no_bye), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    for line in sys.stdin:
        if line.strip() == 'drop':
            with lock:
                open_clients = list(clients)
            for client in open_clients:
                close_client(client, True)
            print('DROPPED %d' % len(open_clients), flush=True)


if __name__ == '__main__':
    main()
