#!/usr/bin/env python3
"""Seeds for the file readers' fuzz targets:
make_fileplay_seeds.py <record corpus dir> <pcap corpus dir>.

Record seeds are sets in the record_file_fuzz input form (count byte, length-led segments):
finished and unfinished segments of H.264 and PCMA RTP. Capture seeds are the capture
reader's test cases (tests/qvf/plugin/fileplay/make_pcap_cases.py), less the
one larger than the fuzzer's input limit.
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'qvf', 'plugin', 'fileplay'))
import make_pcap_cases  # noqa: E402


def rtp(seq, ts, payload, pt=96, marker=True, first=0x80):
    return struct.pack('>BBHII', first, (0x80 if marker else 0) | pt, seq, ts, 0x11223344) + payload


def segment(records, finished=True, pairs=None):
    body = b''.join(struct.pack('<II', k, len(p)) + p for k, p in records)
    end = 48 + len(body)
    pairs = pairs if pairs is not None else [(0, 48)]
    head = struct.pack('<10I', 25, 0, 0, 0, 1, 90000, 2, 16, 1, 8000)
    if not finished:
        return head + struct.pack('<II', 0, 0) + body
    table = b''.join(struct.pack('<II', *p) for p in pairs + [(len(pairs), end)])
    return head + struct.pack('<II', len(pairs), end) + body + table


def set_of(segments):
    out = bytes([len(segments) - 1])
    for s in segments[:-1]:
        out += struct.pack('>H', len(s)) + s
    return out + segments[-1]


def main():
    record_dir, pcap_dir = sys.argv[1], sys.argv[2]
    os.makedirs(record_dir, exist_ok=True)
    os.makedirs(pcap_dir, exist_ok=True)
    pics = [(4738, p) for p in make_pcap_cases.pictures()]
    audio = [(4739, rtp(1, 160 * i, bytes(160), pt=8)) for i in range(3)]
    audio.append((4739, rtp(9, 800, struct.pack('>HH', 0xBEDE, 1) + bytes(4) + bytes(40), pt=8, first=0x90)))
    seeds = {
        'one': set_of([segment(pics + audio)]),
        'three': set_of([segment(pics[:3]), segment(pics[3:5] + audio), segment(pics[5:])]),
        'unfinished': set_of([segment(pics[:4]), segment(pics[4:] + audio, finished=False)]),
        'indexed': set_of([segment(pics + audio, pairs=[(0, 48), (1, 48 + 8 + len(pics[0][1]))])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(record_dir, name), 'wb') as f:
            f.write(data)
    for name, data in make_pcap_cases.cases().items():
        if len(data) <= 65536:
            with open(os.path.join(pcap_dir, name), 'wb') as f:
                f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
