"""Remote-control server benchmark: get_stats round trips per second over one
connection to the server (run by its test harness, a stand-in for the
viewer's window loop), beside a 20-line Python asyncio JSON-lines echo
server answering the same line with a reply of the same size, in one run.

Each client sends one request, waits for its whole reply line, and sends
the next. Run by hand, never in CI; the figures are only as quiet as the
machine.

    python bench/ipc_server_roundtrip_bench.py \
        --harness build/tests/native/viewer/ipc/server/harness/quarvex_ipc_server_harness [--seconds 3]
"""

import argparse
import socket
import subprocess
import sys
import time

# The peer: a JSON-lines server in 20 lines, echoing a reply of the size
# the engine's get_stats reply has (it reads the request and parses it).
ECHO_SERVER = r'''
import asyncio, json, sys
REPLY = None
async def serve(reader, writer):
    while True:
        line = await reader.readline()
        if not line:
            break
        request = json.loads(line)
        writer.write(REPLY)
        await writer.drain()
    writer.close()
async def main():
    global REPLY
    REPLY = sys.stdin.buffer.readline()
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print("READY", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()
asyncio.run(main())
'''

REQUEST = b'{"cmd":"get_stats"}\n'


def round_trips(port, seconds):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffer = b""
    count = 0
    reply = b""
    end = time.perf_counter() + seconds
    started = time.perf_counter()
    while time.perf_counter() < end:
        sock.sendall(REQUEST)
        while b"\n" not in buffer:
            buffer += sock.recv(65536)
        reply, buffer = buffer.split(b"\n", 1)
        count += 1
    elapsed = time.perf_counter() - started
    sock.close()
    return count / elapsed, reply + b"\n"


def start(command, ready_prefix, stdin_bytes=None):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if stdin_bytes is not None:
        process.stdin.write(stdin_bytes)
        process.stdin.flush()
    for raw in process.stdout:
        line = raw.decode()
        if line.startswith(ready_prefix):
            return process, int(line[len(ready_prefix):].strip())
    raise RuntimeError(f"{command[0]} did not start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--harness", required=True)
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()

    engine, port = start([args.harness], "HARNESS_READY port=")
    try:
        engine_rate, reply = round_trips(port, args.seconds)
    finally:
        engine.stdin.close()
        engine.wait()
    echo, port = start([sys.executable, "-c", ECHO_SERVER], "READY ", stdin_bytes=reply)
    try:
        echo_rate, _ = round_trips(port, args.seconds)
    finally:
        echo.kill()
        echo.wait()
    print(f"get_stats reply: {len(reply)} bytes; {args.seconds:.1f} s per server, one connection, one request in flight")
    print(f"engine server       {engine_rate:10.0f} round trips/s")
    print(f"asyncio echo server {echo_rate:10.0f} round trips/s")
    print(f"ratio               {engine_rate / echo_rate:10.2f}")


if __name__ == "__main__":
    main()
