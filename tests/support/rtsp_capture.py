#!/usr/bin/env python3
"""Captures ffprobe playing a GStreamer RTSP mount, in a network namespace of its own.

    unshare -rn rtsp_capture.py OUT.pcap --transport tcp|udp LAUNCH

Run it as the first process of a fresh network namespace (unshare -rn): it brings the
loopback link up with an MTU of 1500 and segmentation and receive offload off, so every
captured frame is one wire-sized Ethernet frame. A raw packet socket on the link writes
what it sees as a libpcap file (Ethernet link type, each frame once, as libpcap keeps it).
The mount is served by rtsp_test_server.py beside this file; ffprobe plays it to its end
over the given transport and counts the decoded video frames. Prints "FRAMES <n>" and
exits 0; exits 77 with a line on stderr when the namespace cannot be set up here.
"""
import argparse
import os
import socket
import struct
import subprocess
import sys
import threading
import time

ETH_P_ALL = 0x0003
PACKET_OUTGOING = 4


def setup_link():
    for cmd in (['ip', 'link', 'set', 'lo', 'up', 'mtu', '1500'],
                ['ethtool', '-K', 'lo', 'tso', 'off', 'gso', 'off', 'gro', 'off']):
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            sys.stderr.write('cannot run %s in this namespace\n' % ' '.join(cmd))
            return False
    return True


class Sniffer(threading.Thread):
    def __init__(self, path):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.sock.bind(('lo', 0))
        self.sock.settimeout(0.1)
        self.out = open(path, 'wb')
        self.out.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        self.stopping = False

    def run(self):
        while not self.stopping:
            try:
                data, addr = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            if addr[2] == PACKET_OUTGOING:
                continue  # the loopback link shows each frame going out and coming in
            now = time.time()
            self.out.write(struct.pack('<IIII', int(now), int(now % 1 * 1e6), len(data), len(data)))
            self.out.write(data)

    def stop(self):
        time.sleep(0.3)
        self.stopping = True
        self.join()
        self.out.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--transport', choices=['tcp', 'udp'], required=True)
    ap.add_argument('launch')
    args = ap.parse_args()
    if not setup_link():
        return 77
    sniffer = Sniffer(args.out)
    sniffer.start()
    here = os.path.dirname(os.path.abspath(__file__))
    server = subprocess.Popen(['/usr/bin/python3', os.path.join(here, 'rtsp_test_server.py'), args.launch],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if not line.startswith('PORT '):
            sys.stderr.write('the RTSP test server did not start\n')
            return 77
        url = 'rtsp://127.0.0.1:%d/test' % int(line.split()[1])
        probe = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', args.transport,
                                '-select_streams', 'v:0', '-count_frames', '-show_entries',
                                'stream=nb_read_frames', '-of', 'csv=p=0', url],
                               capture_output=True, text=True, timeout=60)
    finally:
        server.stdin.close()
        server.wait(timeout=10)
        sniffer.stop()
    print('FRAMES %s' % probe.stdout.strip(), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
