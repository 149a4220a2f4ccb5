"""Peers that misbehave: random bytes, half lines, a line past the cap,
connect-and-drop floods, byte-by-byte tricklers and peers that stop reading.
None of them may keep the server from answering the next client."""

import random
import socket
import threading
import time

import pytest

from ipc_clients import LineClient

IDLE = ["--idle-timeout-ms", "500"]
CAP = 64 * 1024 * 1024


def random_bytes_client(port):
    data = random.Random(7).randbytes(256 * 1024)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        try:
            sock.sendall(data)
        except OSError:
            pass  # the server may close first: the bytes are not UTF-8


def half_line_client(port):
    client = LineClient(port, timeout=10)
    client.send(b'{"cmd":"get_st')
    assert client.at_end(timeout=5)
    client.close()


def trickle_client(port):
    client = LineClient(port, timeout=10)
    started = time.monotonic()
    try:
        for byte in b'{"cmd":"get_stats"}\n':
            client.send(bytes([byte]))
            time.sleep(0.1)
    except OSError:
        pass
    assert client.at_end(timeout=5)
    assert time.monotonic() - started < 2.0, "a trickling peer held the connection past the idle timeout"
    client.close()


def oversized_line_client(port, refusal_required=True):
    """65 MiB without a line feed. Beside a short idle timeout the server may
    close before the 64 MiB have even arrived; alone it answers the refusal."""
    client = LineClient(port, timeout=20)
    chunk = b"x" * (1024 * 1024)
    try:
        for _ in range(65):
            client.send(chunk)
    except OSError:
        pass
    try:
        reply = client.reply()
    except ConnectionResetError:
        reply = None
    if refusal_required or reply is not None:
        assert reply == {"ok": False, "error": f"request line exceeds {CAP} bytes"}
    assert client.at_end()
    client.close()


def oversized_line_beside_others(port):
    oversized_line_client(port, refusal_required=False)


def connect_and_drop_clients(port):
    for _ in range(200):
        socket.create_connection(("127.0.0.1", port), timeout=10).close()


@pytest.mark.parametrize("hostile, idle_ms", [
    (random_bytes_client, 500), (half_line_client, 500), (trickle_client, 500), (connect_and_drop_clients, 500),
    # Long enough for 64 MiB to arrive on a loaded machine, so that the cap
    # (not the idle timeout) ends the line.
    (oversized_line_client, 30_000),
])
def test_after_each_hostile_client_get_stats_answers_within_2_s(start_harness, hostile, idle_ms):
    harness = start_harness(args=["--idle-timeout-ms", str(idle_ms)])
    hostile(harness.port)
    started = time.monotonic()
    client = harness.client()
    assert list(client.request({"cmd": "get_stats"})) == ["ok", "stats"]
    assert time.monotonic() - started < 2.0


def test_all_hostile_clients_at_once_then_get_stats_within_2_s(start_harness):
    harness = start_harness(args=IDLE)
    failures = []

    def run(hostile):
        try:
            hostile(harness.port)
        except BaseException as error:  # noqa: BLE001 - reported below
            failures.append(f"{hostile.__name__}: {error!r}")

    threads = [threading.Thread(target=run, args=(h,)) for h in
               (random_bytes_client, half_line_client, trickle_client, oversized_line_beside_others,
                connect_and_drop_clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert failures == []
    started = time.monotonic()
    assert list(harness.client().request({"cmd": "get_stats"})) == ["ok", "stats"]
    assert time.monotonic() - started < 2.0
    assert "[IPC] Idle timeout: connection closed\n" in harness.stderr()


def test_a_line_of_exactly_the_cap_is_served(start_harness):
    client = start_harness().client(timeout=30)
    head, tail = b'{"cmd":"get_lasso_state"', b"}\n"
    client.send(head + b" " * (CAP - len(head) - len(tail)) + tail)
    assert client.reply(timeout=30) == {"ok": True, "lasso_state": "inactive"}


def test_a_half_line_finished_after_the_read_timeout_is_decoded_whole(start_harness):
    harness = start_harness(args=["--read-timeout-ms", "100", "--idle-timeout-ms", "3000"])
    client = harness.client()
    client.send(b'{"cmd":"get_la')
    time.sleep(0.5)
    client.send(b'sso_state"}\n')
    assert client.reply() == {"ok": True, "lasso_state": "inactive"}


def test_the_idle_timeout_counts_from_the_last_reply(start_harness):
    harness = start_harness(args=IDLE)
    client = harness.client()
    for _ in range(4):
        time.sleep(0.3)
        assert client.request({"cmd": "get_lasso_state"})["ok"] is True
    started = time.monotonic()
    assert client.at_end(timeout=3)
    assert 0.4 < time.monotonic() - started < 1.5
    assert harness.wait_for_stderr("[IPC] Idle timeout: connection closed\n")


def test_a_peer_that_stops_reading_is_disconnected_after_the_write_timeout(start_harness):
    harness = start_harness(args=["--write-timeout-ms", "300"])
    sock = socket.create_connection(("127.0.0.1", harness.port), timeout=10)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    requests = b'{"cmd":"get_stats"}\n' * 20_000

    def flood():
        try:
            sock.sendall(requests)
        except OSError:
            pass

    sender = threading.Thread(target=flood, daemon=True)
    sender.start()
    assert harness.wait_for_stderr("[IPC] Write error: ", timeout=10)
    sock.close()
    assert list(harness.client().request({"cmd": "get_stats"})) == ["ok", "stats"]
