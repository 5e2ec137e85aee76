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

    udp_shaping_relay.py tcp TARGET_PORT RATE DELAY_MS BUFFER_BYTES

The same path for TCP: connections to the printed port are forwarded to TARGET_PORT, the data
towards the target through the bottleneck (at most BUFFER_BYTES queued; the sender then waits,
as TCP would behind a full router queue) and DELAY ms, the data back after DELAY ms. TCP
segments cannot be lost here (the relay ends TCP on both sides), so this path has no loss.

In both modes, "queue N AVG_MS MAX_MS" is printed each second in which N datagrams or segments
crossed the bottleneck: how long they waited there before their turn (the queueing delay the
path added; the fixed DELAY and the time on the wire are not in it).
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
        self.waits = Waits()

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
        self.waits.add(start - now)
        loop.call_at(self.free_at + self.delay, self.transport.sendto, data, self.target)


class Waits:
    """Queue waits at the bottleneck, reported once a second."""

    def __init__(self):
        self.n, self.total, self.most = 0, 0.0, 0.0

    def add(self, wait):
        self.n += 1
        self.total += wait
        self.most = max(self.most, wait)

    async def report(self):
        while True:
            await asyncio.sleep(1.0)
            if self.n:
                say("queue", self.n, "%.1f" % (self.total / self.n * 1000), "%.1f" % (self.most * 1000))
            self.n, self.total, self.most = 0, 0.0, 0.0


def quietly(call, *args):
    """A write to a connection the other side may have closed meanwhile."""
    def run():
        writer = getattr(call, "__self__", None)
        if writer is not None and writer.is_closing():
            return
        try:
            call(*args)
        except OSError:
            pass
    return run


class TcpPath:
    """One bottleneck shared by every connection through the relay."""

    SEGMENT = 1448

    def __init__(self, target, rate, delay, buffer):
        self.target, self.rate, self.delay, self.buffer = target, rate, delay, buffer
        self.free_at = 0.0
        self.waits = Waits()

    async def upstream(self, reader, writer, ended):
        loop = asyncio.get_running_loop()
        while True:
            data = await reader.read(self.SEGMENT)
            now = loop.time()
            if ended.is_set():  # the target closed: what is still unread would be reset, not carried
                return
            if not data:
                loop.call_at(max(now, self.free_at) + self.delay, quietly(writer.write_eof))
                return
            start = max(now, self.free_at)
            self.free_at = start + len(data) * 8 / self.rate
            self.waits.add(start - now)
            loop.call_at(self.free_at + self.delay, quietly(writer.write, data))
            backlog = (self.free_at - now) * self.rate / 8
            if backlog > self.buffer:  # the queue is full: read again when it has room
                await asyncio.sleep((backlog - self.buffer) * 8 / self.rate)

    async def downstream(self, reader, writer, ended):
        loop = asyncio.get_running_loop()
        while True:
            data = await reader.read(65536)
            if not data:
                ended.set()
                loop.call_later(self.delay, quietly(writer.write_eof))
                return
            loop.call_later(self.delay, quietly(writer.write, data))

    async def serve(self, reader, writer):
        try:
            t_reader, t_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            writer.close()
            return
        try:
            ended = asyncio.Event()
            await asyncio.gather(self.upstream(reader, t_writer, ended), self.downstream(t_reader, writer, ended))
        except (OSError, RuntimeError):
            pass
        await asyncio.sleep(self.delay + 0.1)  # let the delayed writes go out
        writer.close()
        t_writer.close()


async def tcp_main():
    target, rate, delay, buffer = (int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]) / 1000.0,
                                   int(sys.argv[5]))
    path = TcpPath(target, rate, delay, buffer)
    server = await asyncio.start_server(path.serve, "127.0.0.1", 0)
    say("port", server.sockets[0].getsockname()[1])
    await path.waits.report()


async def main():
    if sys.argv[1] == "tcp":
        await tcp_main()
        return
    target, rate, delay, loss, seed = (int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]),
                                       float(sys.argv[4]), int(sys.argv[5]))
    queue = float(sys.argv[6]) if len(sys.argv) > 6 else None
    loop = asyncio.get_running_loop()
    relay = Relay(target, rate, delay, loss, seed, queue)
    transport, _ = await loop.create_datagram_endpoint(lambda: relay, local_addr=("127.0.0.1", 0))

    def lift():
        relay.rate = float("inf")
        say("lifted")

    loop.add_signal_handler(signal.SIGUSR1, lift)
    say("port", transport.get_extra_info("sockname")[1])
    await relay.waits.report()  # until the test ends the process


asyncio.run(main())
