#!/usr/bin/env python3
"""Writes the packet-capture cases of the capture reader's tests, byte by byte.

    make_pcap_cases.py OUTDIR

Every case is one RTSP session over 127.0.0.1 (client port 50000, server 8554): DESCRIBE
and its answer (H.264 at payload type 96, 90 kHz, 30 frames/s; PCMA audio), PLAY and its
answer, then five H.264 pictures (parameter sets with an IDR slice, then four P slices),
each one RTP packet, interleaved on channel 0 unless the case says otherwise. The cases
differ in how the bytes reach the file; the test's table says what each must give.
"""
import os
import struct
import sys

CLIENT, SERVER = (0x7F000001, 50000), (0x7F000001, 8554)

SDP = ('v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=case\r\nt=0 0\r\n'
       'm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:30\r\na=control:stream=0\r\n'
       'm=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:stream=1\r\n')


def rtp(seq, ts, payload, pt=96, marker=True):
    return struct.pack('>BBHII', 0x80, (0x80 if marker else 0) | pt, seq, ts, 0x11223344) + payload


def pictures():
    """The five pictures as RTP packets (the first one three packets of one time stamp)."""
    sps = bytes([0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84, 0x00])
    pps = bytes([0x68, 0xCE, 0x3C, 0x80])
    idr = bytes([0x65, 0x88]) + bytes(range(200))
    packets = [rtp(1, 3000, sps, marker=False), rtp(2, 3000, pps, marker=False), rtp(3, 3000, idr)]
    for i in range(1, 5):
        packets.append(rtp(3 + i, 3000 + 3000 * i, bytes([0x41, 0x9A]) + bytes([i]) * (100 * i)))
    return packets


def interleave(channel, data):
    return b'$' + bytes([channel]) + struct.pack('>H', len(data)) + data


def ipv4(proto, payload, src, dst, ihl=5):
    options = b'\x01' * (4 * (ihl - 5))
    total = 4 * ihl + len(payload)
    head = struct.pack('>BBHHHBBHII', 0x40 | ihl, 0, total, 0, 0x4000, 64, proto, 0, src, dst)
    return head + options + payload


class Session:
    def __init__(self, ihl=5, vlan=False):
        self.ihl, self.vlan = ihl, vlan
        self.seq = {CLIENT: 1000, SERVER: 5000}
        self.frames = []

    def ether(self, ip):
        if self.vlan:
            return b'\x00' * 12 + b'\x81\x00\x00\x05\x08\x00' + ip
        return b'\x00' * 12 + b'\x08\x00' + ip

    def tcp(self, payload, from_server=True):
        src, dst = (SERVER, CLIENT) if from_server else (CLIENT, SERVER)
        head = struct.pack('>HHIIBBHHH', src[1], dst[1], self.seq[src], 1, 0x50, 0x18, 65535, 0, 0)
        self.seq[src] += len(payload)
        self.frames.append(self.ether(ipv4(6, head + payload, src[0], dst[0], self.ihl)))

    def udp(self, payload, dport=50002):
        head = struct.pack('>HHHH', 8556, dport, 8 + len(payload), 0)
        self.frames.append(self.ether(ipv4(17, head + payload, SERVER[0], CLIENT[0], self.ihl)))

    def start(self):
        url = 'rtsp://127.0.0.1:8554/case'
        self.tcp(('DESCRIBE %s RTSP/1.0\r\nCSeq: 2\r\n\r\n' % url).encode(), from_server=False)
        self.tcp(('RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Type: application/sdp\r\n'
                  'Content-Length: %d\r\n\r\n%s' % (len(SDP), SDP)).encode())
        self.tcp(('PLAY %s RTSP/1.0\r\nCSeq: 4\r\nSession: 1\r\n\r\n' % url).encode(), from_server=False)
        self.tcp(b'RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 1\r\n\r\n')
        return self


def pcap(frames, big=False, linktype=1, records=None):
    e = '>' if big else '<'
    out = struct.pack(e + 'IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype)
    for i, f in enumerate(frames):
        out += struct.pack(e + 'IIII', 1700000000, i, len(f), len(f)) + f
    return out


def stream(session, cut=None):
    """The pictures interleaved, one TCP segment each; cut(i, bytes) may split segment i."""
    for i, packet in enumerate(pictures()):
        data = interleave(0, packet)
        parts = cut(i, data) if cut else [data]
        for part in parts:
            session.tcp(part)
    return session


def cases():
    c = {}
    c['plain'] = pcap(stream(Session().start()).frames)
    for k in (1, 2, 3):
        # The header of picture 3 cut after k bytes: the first part ends the segment before.
        def cut(i, data, k=k):
            return [data[:k], data[k:]] if i == 3 else [data]
        c['header_split_%d' % k] = pcap(stream(Session().start(), cut).frames)
    c['frame_split'] = pcap(stream(Session().start(),
                                   lambda i, d: [d[:50], d[50:120], d[120:]] if i in (2, 6) else [d]).frames)
    # RTCP on channel 1 and audio on channel 2, both formed as H.264 pictures of their own.
    s = Session().start()
    for i, packet in enumerate(pictures()):
        s.tcp(interleave(0, packet))
        if i >= 3:
            s.tcp(interleave(1, rtp(90 + i, 90000 * i, bytes([0x65, 0x88, 1, 2]))) +
                  interleave(2, rtp(80 + i, 80000 * i, bytes([0x65, 0x88, 3, 4]))))
    c['side_channels'] = pcap(s.frames)
    # Pictures 4 and 5 in one segment of more than 2000 bytes, padded with a third channel-0
    # frame that would make a sixth picture.
    s = Session().start()
    pics = pictures()
    for packet in pics[:5]:
        s.tcp(interleave(0, packet))
    s.tcp(interleave(0, pics[5]) + interleave(0, pics[6]) +
          interleave(0, rtp(20, 30000, bytes([0x41, 0x9A]) + bytes(1500))))
    c['over_2000'] = pcap(s.frames)
    c['big_endian'] = pcap(stream(Session().start()).frames, big=True)
    c['ihl_6'] = pcap(stream(Session(ihl=6).start()).frames)
    c['vlan'] = pcap(stream(Session(vlan=True).start()).frames)
    c['linux_cooked'] = pcap(stream(Session().start()).frames, linktype=113)
    # Over UDP, with an RTCP report and an audio packet between the pictures.
    s = Session().start()
    for i, packet in enumerate(pictures()):
        s.udp(packet)
        if i == 2:
            s.udp(struct.pack('>BBHI', 0x80, 200, 6, 0x11223344) + bytes(20), dport=50003)
            s.udp(rtp(70, 8000, bytes(160), pt=8), dport=50004)
    c['udp'] = pcap(s.frames)
    # Records longer than each buffer: a 1600-byte frame among the first records (the scan
    # buffer holds 1514), an interleaved frame of 3000 bytes over two segments (the frame
    # buffer holds 2048), and a record of 2,000,001 bytes (the packet buffer holds 2,000,000).
    s = Session()
    s.tcp(b'x' * 1546, from_server=False)
    s.start()
    pics = pictures()
    for packet in pics[:4]:
        s.tcp(interleave(0, packet))
    long_frame = interleave(0, rtp(40, 60000, bytes([0x41, 0x9A]) + bytes(2986)))
    s.tcp(long_frame[:1400])
    s.tcp(long_frame[1400:])
    frames = s.frames
    frames.append(b'\x00' * 12 + b'\x08\x00' + bytes(2000001 - 14))
    s.frames = []
    for packet in pics[4:]:
        s.tcp(interleave(0, packet))
    c['longer_than_buffers'] = pcap(frames + s.frames)
    # A last record whose captured length runs past the end of the file.
    whole = pcap(stream(Session().start()).frames)
    c['torn_end'] = whole + struct.pack('<IIII', 1700000000, 99, 500, 500) + bytes(100)
    return c


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in cases().items():
        with open(os.path.join(out, name + '.pcap'), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
