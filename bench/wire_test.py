#!/usr/bin/env python3
"""Tests of bench/wire.py on small captures written here, segment by segment."""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wire  # noqa: E402

PROXY, UPSTREAM, CLIENT, LINK = 8080, 9090, 50000, 50001


def ipv4_tcp(source, target, payload):
    tcp = struct.pack(">HHIIBBHHH", source, target, 0, 0, 5 << 4, 0x18, 65535, 0, 0) + b"x" * payload
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0, 64, 6, 0, b"\x7f\0\0\1", b"\x7f\0\0\1")
    return b"\0" * 12 + b"\x08\x00" + ip + tcp


def ipv6_tcp(source, target, payload):
    tcp = struct.pack(">HHIIBBHHH", source, target, 0, 0, 5 << 4, 0x18, 65535, 0, 0) + b"x" * payload
    ip = struct.pack(">IHBB16s16s", 6 << 28, len(tcp), 6, 64, b"\0" * 15 + b"\1", b"\0" * 15 + b"\1")
    return b"\0" * 12 + b"\x86\xdd" + ip + tcp


def capture(packets, nanoseconds=False):
    """A pcap file of (time in µs, frame) pairs; returns its path."""
    magic = 0xA1B23C4D if nanoseconds else 0xA1B2C3D4
    out = struct.pack("<IHHiIII", magic, 2, 4, 0, 0, 262144, 1)
    for at_us, frame in packets:
        seconds, rest = divmod(at_us, 1_000_000)
        part = rest * 1000 if nanoseconds else rest
        out += struct.pack("<IIII", int(seconds), int(part), len(frame), len(frame)) + frame
    f = tempfile.NamedTemporaryFile(suffix=".pcap", delete=False)
    f.write(out)
    f.close()
    return f.name


class HopsTest(unittest.TestCase):
    def hops(self, packets, **kw):
        path = capture(packets, **kw)
        try:
            return wire.hops(path, PROXY, UPSTREAM)
        finally:
            os.unlink(path)

    def test_each_hop_runs_from_the_last_segment_received_to_the_first_sent(self):
        requests, answers = self.hops([
            (1_000_000, ipv4_tcp(CLIENT, PROXY, 200)),   # a request in two segments
            (1_000_010, ipv4_tcp(CLIENT, PROXY, 23)),
            (1_000_011, ipv4_tcp(PROXY, CLIENT, 0)),     # its acknowledgement
            (1_000_040, ipv4_tcp(LINK, UPSTREAM, 245)),  # the proxy passes it on
            (1_000_041, ipv4_tcp(LINK, UPSTREAM, 10)),   # the rest of it: no second hop
            (1_000_070, ipv4_tcp(UPSTREAM, LINK, 108)),  # the answer's head
            (1_000_090, ipv4_tcp(UPSTREAM, LINK, 94)),   # and body
            (1_000_098, ipv4_tcp(PROXY, CLIENT, 165)),
        ])
        self.assertEqual([round(h) for h in requests], [30])
        self.assertEqual([round(h) for h in answers], [8])

    def test_streamed_events_each_make_an_answer_hop(self):
        packets = [(2_000_000, ipv4_tcp(CLIENT, PROXY, 207)), (2_000_020, ipv4_tcp(LINK, UPSTREAM, 229))]
        for i, delay in enumerate([15, 25, 400]):
            sent = 2_001_000 + 1000 * i
            packets += [(sent, ipv4_tcp(UPSTREAM, LINK, 40)), (sent + delay, ipv4_tcp(PROXY, CLIENT, 40))]
        requests, answers = self.hops(packets)
        self.assertEqual([round(h) for h in requests], [20])
        self.assertEqual([round(h) for h in answers], [15, 25, 400])
        self.assertEqual(round(wire.percentile(answers, 0.5)), 25)
        self.assertEqual(round(wire.percentile(answers, 0.99)), 400)

    def test_ipv6_and_nanosecond_captures(self):
        requests, answers = self.hops([
            (3_000_000, ipv6_tcp(CLIENT, PROXY, 100)),
            (3_000_012, ipv6_tcp(LINK, UPSTREAM, 100)),
            (3_000_050, ipv6_tcp(UPSTREAM, LINK, 50)),
            (3_000_053, ipv6_tcp(PROXY, CLIENT, 50)),
        ], nanoseconds=True)
        self.assertEqual([round(h) for h in requests], [12])
        self.assertEqual([round(h) for h in answers], [3])

    def test_a_capture_without_exchanges_has_no_hops(self):
        requests, answers = self.hops([(4_000_000, ipv4_tcp(CLIENT, PROXY, 0))])
        self.assertEqual((requests, answers), ([], []))
        self.assertEqual(wire.percentile(requests, 0.5), -1.0)

    def test_a_file_that_is_no_capture_is_refused(self):
        f = tempfile.NamedTemporaryFile(suffix=".pcap", delete=False)
        f.write(b"not a capture at all")
        f.close()
        try:
            with self.assertRaises(ValueError):
                list(wire.segments(f.name))
        finally:
            os.unlink(f.name)


if __name__ == "__main__":
    unittest.main()
