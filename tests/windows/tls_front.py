#!/usr/bin/env python3
"""TLS fronts for the Windows test run's fake relays (the Windows build of
the tests has no TLS server library; see tests/testing/tls_front.h).

    tls_front.py <control port file>

Listens on a loopback control port, written to the given file. Each control
connection sends the port of a plain fake relay and a line feed; the answer
is the port of a new TLS listener (the tests' certificate, from
tests/testing/tls/) whose connections are piped to that fake, byte for
byte both ways. A close on either side closes the other; a reset stays a
reset. When the control connection closes, the listener and its pipes end.
"""
import asyncio
import os
import socket
import ssl
import sys

TLS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testing', 'tls')


async def pump(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        writer.close()
    except (ConnectionError, OSError):
        # Reset as it came.
        writer.transport.abort()


async def front(control_reader, control_writer, context):
    line = await control_reader.readline()
    if not line.strip():
        control_writer.close()
        return
    backend = int(line)
    open_writers = set()

    async def serve(reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection('127.0.0.1', backend)
        except OSError:
            writer.transport.abort()
            return
        open_writers.update((writer, up_writer))
        await asyncio.gather(pump(reader, up_writer), pump(up_reader, writer))
        open_writers.difference_update((writer, up_writer))

    server = await asyncio.start_server(serve, '127.0.0.1', 0, ssl=context)
    port = server.sockets[0].getsockname()[1]
    control_writer.write(f'{port}\n'.encode())
    await control_writer.drain()
    await control_reader.read()  # until the test's front ends
    server.close()
    for w in list(open_writers):
        w.transport.abort()
    control_writer.close()


async def main():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(TLS_DIR, 'relay.pem'), os.path.join(TLS_DIR, 'relay.key'))
    server = await asyncio.start_server(lambda r, w: front(r, w, context), '127.0.0.1', 0)
    port = server.sockets[0].getsockname()[1]
    with open(sys.argv[1] + '.tmp', 'w') as f:
        f.write(f'{port}\n')
    os.replace(sys.argv[1] + '.tmp', sys.argv[1])
    async with server:
        await server.serve_forever()


if __name__ == '__main__':
    asyncio.run(main())
