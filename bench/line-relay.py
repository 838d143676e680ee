#!/usr/bin/env python3
"""A line of a given speed between a client and a server: what it reads from SERVER_PORT goes to
the client at RATE bytes a second, in steps of 5 ms, from the first byte on (nginx's limit_rate
lets a second's worth through at once, which at a launcher's size is the whole file).

  line-relay.py LISTEN_PORT_FILE SERVER_PORT RATE    writes the port it listens on to the file
"""
import asyncio
import os
import sys
import time

STEP = 0.005


async def pipe(reader, writer, rate):
    start, sent = time.monotonic(), 0
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            step = max(1, int(rate * STEP)) if rate else len(data)
            for at in range(0, len(data), step):
                piece = data[at:at + step]
                if rate:
                    due = start + (sent + len(piece)) / rate
                    delay = due - time.monotonic()
                    if delay > 0:
                        await asyncio.sleep(delay)
                writer.write(piece)
                await writer.drain()
                sent += len(piece)
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.close()


async def main():
    port_file, server_port, rate = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", server_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, 0),
                             pipe(server_reader, client_writer, rate))

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    with open(port_file + ".part", "w") as out:
        out.write(str(server.sockets[0].getsockname()[1]))
    os.replace(port_file + ".part", port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
