#!/usr/bin/env python3
"""A UDP relay on 127.0.0.1 that shapes one direction like a slow path: the publisher's datagrams
to TARGET_PORT pass a bottleneck of RATE bit/s, wait DELAY ms and are lost with probability LOSS
(a seeded generator, so every run loses the same ones); datagrams back from the target go to the
publisher after DELAY ms, never lost.

    udp_shaping_relay.py TARGET_PORT RATE DELAY_MS LOSS SEED [QUEUE_MS]

With QUEUE_MS a datagram that would wait longer than that for the bottleneck is dropped (a full
router queue); without it the queue has no bound. SIGUSR1 lifts the bottleneck (datagrams then
only wait DELAY) and prints "lifted".

Prints "port P" first, then "drop N" for the N-th datagram from the publisher (0-based) it loses.
"""
import asyncio
import random
import signal
import sys


def say(*parts):
    print(*parts, flush=True)


class Relay(asyncio.DatagramProtocol):
    def __init__(self, target, rate, delay, loss, seed, queue=None):
        self.target = ("127.0.0.1", target)
        self.rate = rate
        self.delay = delay / 1000.0
        self.loss = loss
        self.rng = random.Random(seed)
        self.publisher = None
        self.free_at = 0.0   # when the bottleneck is idle again
        self.count = 0
        self.queue = queue / 1000.0 if queue is not None else None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        loop = asyncio.get_running_loop()
        now = loop.time()
        if addr == self.target:
            if self.publisher:
                loop.call_later(self.delay, self.transport.sendto, data, self.publisher)
            return
        self.publisher = addr
        n = self.count
        self.count += 1
        if self.rng.random() < self.loss:
            say("drop", n)
            return
        start = max(now, self.free_at)
        if self.queue is not None and start - now > self.queue:
            return
        self.free_at = start + len(data) * 8 / self.rate
        loop.call_at(self.free_at + self.delay, self.transport.sendto, data, self.target)


async def main():
    target, rate, delay, loss, seed = (int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]),
                                       float(sys.argv[4]), int(sys.argv[5]))
    queue = float(sys.argv[6]) if len(sys.argv) > 6 else None
    loop = asyncio.get_running_loop()
    transport, _ = await loop.create_datagram_endpoint(
        lambda: Relay(target, rate, delay, loss, seed, queue), local_addr=("127.0.0.1", 0))
    relay = transport.get_protocol()

    def lift():
        relay.rate = float("inf")
        say("lifted")

    loop.add_signal_handler(signal.SIGUSR1, lift)
    say("port", transport.get_extra_info("sockname")[1])
    await asyncio.Event().wait()  # until the test ends the process


asyncio.run(main())
