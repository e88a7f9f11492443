#!/usr/bin/env python3
"""The proxy's own share of the latency, read off a loopback packet capture.

    wire.py <capture.pcap> <proxy port> <upstream port>

The end-to-end figures of bench/run.sh include the wake-ups of the client
and of the upstream, which on a small machine depend on where the scheduler
runs them. The capture's timestamps (taken as each segment is sent) isolate
the proxy:
  - request hop: the client's last segment of a request, to the proxy's
    first segment towards the upstream;
  - answer hop: the upstream's last segment of an answer or of a streamed
    event, to the proxy's first segment towards the client.
Prints "request_p50 request_p99 answer_p50 answer_p99 requests answers", the
hops in microseconds (one decimal; -1.0 when there were none). Reads the
classic pcap format that `tcpdump -w` writes (Ethernet or Linux cooked
link, IPv4 or IPv6, TCP); segments without data are left out.
"""
import struct
import sys

ETHERNET, LINUX_SLL = 1, 113


def segments(path):
    """(time in seconds, source port, target port, data bytes) of each TCP segment."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:4]
    if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1"):
        order = "<"
    elif magic in (b"\xa1\xb2\xc3\xd4", b"\xa1\xb2\x3c\x4d"):
        order = ">"
    else:
        raise ValueError("not a pcap capture: " + path)
    fraction = 1e-9 if magic in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d") else 1e-6
    link = struct.unpack(order + "I", data[20:24])[0]
    offset = 24
    while offset + 16 <= len(data):
        seconds, part, captured, _ = struct.unpack(order + "IIII", data[offset:offset + 16])
        packet = data[offset + 16:offset + 16 + captured]
        offset += 16 + captured
        at = seconds + part * fraction
        if link == ETHERNET:
            kind, ip = struct.unpack(">H", packet[12:14])[0], 14
        elif link == LINUX_SLL:
            kind, ip = struct.unpack(">H", packet[14:16])[0], 16
        else:
            raise ValueError("unknown link type %d" % link)
        if kind == 0x0800 and len(packet) >= ip + 20 and packet[ip + 9] == 6:
            total = struct.unpack(">H", packet[ip + 2:ip + 4])[0]
            tcp = ip + (packet[ip] & 0x0F) * 4
            payload = total - (tcp - ip)
        elif kind == 0x86DD and len(packet) >= ip + 40 and packet[ip + 6] == 6:
            tcp = ip + 40
            payload = struct.unpack(">H", packet[ip + 4:ip + 6])[0]
        else:
            continue
        if len(packet) < tcp + 13:
            continue
        source, target = struct.unpack(">HH", packet[tcp:tcp + 4])
        payload -= (packet[tcp + 12] >> 4) * 4
        yield at, source, target, payload


def percentile(values, p):
    if not values:
        return -1.0
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


def hops(capture, proxy, upstream):
    """The request hops and the answer hops, in microseconds."""
    requests, answers = [], []
    last_from_client = last_from_upstream = None
    for at, source, target, payload in segments(capture):
        if payload <= 0:
            continue  # acknowledgements and the like carry no data
        if target == proxy:
            last_from_client = at
        elif target == upstream:
            if last_from_client is not None:
                requests.append((at - last_from_client) * 1e6)
                last_from_client = None
        elif source == upstream:
            last_from_upstream = at
        elif source == proxy:
            if last_from_upstream is not None:
                answers.append((at - last_from_upstream) * 1e6)
                last_from_upstream = None
    return requests, answers


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    requests, answers = hops(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    print("%.1f %.1f %.1f %.1f %d %d" % (percentile(requests, 0.5), percentile(requests, 0.99),
                                         percentile(answers, 0.5), percentile(answers, 0.99),
                                         len(requests), len(answers)))


if __name__ == "__main__":
    main()
