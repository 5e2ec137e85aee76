#!/usr/bin/env python3
"""Writes the local recorder's record files from RTP caught on 127.0.0.1, by the recorder's
own rules: 48-byte header (codec record, count, index offset), records (kind 4738 video /
4739 audio, length, packet), one index pair per second of media time, segments P, P1, P2...
cut at a video packet once the segment holds the segment size and a second has passed.

    record_file_writer.py OUT [--segments N] [--video-clock HZ] [--sample-rate HZ]
                              [--video-type T] [--audio-type A] [--channels C] [--frame-rate F]
                              [--unfinished] [--tear BYTES] [--no-index] [--twin PATH]
                              [--packets FILE] [--segment-size BYTES] [--codec V,V,...]

Prints "PORTS <video> <audio>" once both UDP sockets listen, then catches RTP until a
datagram b"END" arrives on either (or 30 s pass without one). RTCP is left out. Each stream's
RTP time stamps are moved to one origin as a publisher's are (ffmpeg starts each at random):
audio at 0 and video half a second ahead, so that each new second begins with a video
packet, where the recorder may start a new segment. The segment
size is the caught bytes over N (3 by default). --unfinished leaves the last segment as a
recorder killed mid-recording leaves it: header words 40 and 44 still 0 and its ".index"
file beside it; --tear adds the first BYTES of one more record to it, --no-index removes its
".index" file. --twin also writes the same packets as a finished set at PATH. Prints
"PACKETS <video> <audio>" at the end.

--packets reads the packets from FILE instead (records as the record file holds them: kind,
length, packet; nothing moved) and catches nothing; --segment-size sets the size in bytes and
--codec the ten codec record values.
"""
import argparse
import os
import select
import socket
import struct
import sys

VIDEO, AUDIO = 4738, 4739


class RecordWriter:
    """The recorder's writer: one set of segments."""

    def __init__(self, path, codec, segment_size):
        self.base = path
        self.codec = codec
        self.segment_size = segment_size
        self.video_clock = codec[5] or 90000
        self.audio_rate = codec[9] or 16000
        self.number = 1
        self._open(path)

    def _open(self, path):
        self.path = path
        self.data = open(path, 'wb')
        self.index = open(path + '.index', 'wb')
        self.data.write(struct.pack('<10I', *self.codec) + struct.pack('<II', 0, 0))
        self.index.write(struct.pack('<II', 0, 48))
        self.data.flush()
        self.index.flush()
        self.offset = 48
        self.count = 1
        self.first = True
        self.last_point = 0

    def media_ms(self, kind, pkt):
        rate = self.video_clock if kind == VIDEO else self.audio_rate
        return struct.unpack('>I', pkt[4:8])[0] // (rate // 1000)

    def write(self, kind, pkt):
        ms = self.media_ms(kind, pkt)
        if (self.offset >= self.segment_size and kind == VIDEO and not self.first
                and ms >= self.last_point + 1000):
            self.close()
            path = self.base + str(self.number)
            self.number += 1
            self._open(path)
        self.data.write(struct.pack('<II', kind, len(pkt)) + pkt)
        if self.first:
            self.first = False
            self.last_point = ms
        elif ms >= self.last_point + 1000:
            self.index.write(struct.pack('<II', self.count, self.offset))
            self.data.flush()
            self.index.flush()
            self.count += 1
            self.last_point += 1000
        self.offset += len(pkt) + 8

    def close(self):
        self.index.write(struct.pack('<II', self.count, self.offset))
        self.index.close()
        with open(self.path + '.index', 'rb') as f:
            table = f.read()
        self.data.write(table)
        self.data.seek(40)
        self.data.write(struct.pack('<II', self.count, self.offset))
        self.data.close()
        os.remove(self.path + '.index')

    def abandon(self, tear, keep_index):
        """Ends as a killed recorder: nothing of Close happens."""
        if tear:
            self.data.write(struct.pack('<II', VIDEO, 1000) + b'\x80' * 1000)
            self.data.truncate(self.offset + tear)
        self.data.close()
        self.index.close()
        if not keep_index:
            os.remove(self.path + '.index')


def catch():
    socks = []
    for _ in range(2):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        s.bind(('127.0.0.1', 0))
        socks.append(s)
    print('PORTS %d %d' % (socks[0].getsockname()[1], socks[1].getsockname()[1]), flush=True)
    packets = []
    base = {}
    while True:
        ready, _, _ = select.select(socks, [], [], 30)
        if not ready:
            return None
        for s in ready:
            data = s.recv(65536)
            if data == b'END':
                return packets
            if len(data) < 12 or 200 <= data[1] <= 204:
                continue
            kind = VIDEO if s is socks[0] else AUDIO
            ts = struct.unpack('>I', data[4:8])[0]
            lead = 45000 if kind == VIDEO else 0
            base.setdefault(kind, ts)
            data = data[:4] + struct.pack('>I', (ts - base[kind] + lead) & 0xFFFFFFFF) + data[8:]
            packets.append((kind, data))


def read_packets(path):
    packets = []
    with open(path, 'rb') as f:
        data = f.read()
    pos = 0
    while pos + 8 <= len(data):
        kind, length = struct.unpack('<II', data[pos:pos + 8])
        packets.append((kind, data[pos + 8:pos + 8 + length]))
        pos += 8 + length
    return packets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--segments', type=int, default=3)
    ap.add_argument('--video-clock', type=int, default=90000)
    ap.add_argument('--sample-rate', type=int, default=8000)
    ap.add_argument('--video-type', type=int, default=1)
    ap.add_argument('--audio-type', type=int, default=2)
    ap.add_argument('--channels', type=int, default=1)
    ap.add_argument('--frame-rate', type=int, default=25)
    ap.add_argument('--unfinished', action='store_true')
    ap.add_argument('--tear', type=int, default=0)
    ap.add_argument('--no-index', action='store_true')
    ap.add_argument('--twin')
    ap.add_argument('--packets')
    ap.add_argument('--segment-size', type=int, default=0)
    ap.add_argument('--codec')
    args = ap.parse_args()
    packets = read_packets(args.packets) if args.packets else catch()
    if packets is None:
        return 1
    total = sum(len(p) + 8 for _, p in packets)
    codec = [args.frame_rate, 0, 0, 0, args.video_type, args.video_clock, args.audio_type, 16,
             args.channels, args.sample_rate]
    if args.codec:
        codec = [int(v) for v in args.codec.split(',')]
    size = args.segment_size or max(1, total // max(1, args.segments))
    for path, unfinished in ((args.out, args.unfinished), (args.twin, False)):
        if not path:
            continue
        writer = RecordWriter(path, codec, size)
        for kind, pkt in packets:
            writer.write(kind, pkt)
        if unfinished:
            writer.abandon(args.tear, not args.no_index)
        else:
            writer.close()
    print('PACKETS %d %d' % (sum(k == VIDEO for k, _ in packets),
                             sum(k == AUDIO for k, _ in packets)), flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
