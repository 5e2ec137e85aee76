#!/usr/bin/env python3
"""Writes the gateway's golden bodies as seeds: relaygw_seeds.py <dir>. The first byte is the
index of the record in relaygw_wire_fuzz.cpp's table."""
import os
import runpy
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)
golden = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'qvf', 'plugin', 'relaygw', 'gw_golden.py')
bodies = dict(runpy.run_path(golden)['BODIES'])
# Index in the fuzz target's table -> golden body.
seeds = {0: 'K1', 1: 'S1', 2: 'S2', 3: 'S3', 4: 'S4', 5: 'S5', 6: 'S6', 7: 'K7', 8: 'S7', 9: 'S8', 10: 'S9',
         11: 'S10', 12: 'S11', 13: 'S12', 14: 'R1', 15: 'R2', 16: 'R3', 17: 'K13', 18: 'K15', 19: 'L9', 20: 'L10',
         21: 'L3', 22: 'C45451', 23: 'C45443', 24: 'L8', 27: 'G1'}
for index, name in seeds.items():
    with open(os.path.join(out_dir, 'seed_%02d_%s' % (index, name)), 'wb') as f:
        f.write(bytes([index]) + bodies[name])
