"""LAZ chunks whose colour layer no encoder could have written: its coded
stream starts at the top of its range, which drives the symbol decoder's
quotients past every interval of its models. Each file is read in a child
interpreter, so that a decoder that walks off its tables fails the test
instead of killing the run; the read must end in the error that names the
corrupt layer and its record."""

import json
import struct
import subprocess
import sys
import textwrap

import pytest

from helpers import child_env
from test_copc_laz_nodes import compressed_chunk, laz_node_file, survey_records
from test_laz_files import survey_las, write_laz
from timeouts import scaled_timeout

pytest.importorskip("lazrs")

# Nine layers of the point item, then the colour item's one.
POINT_LAYERS = 9


def with_colour_layer_at_the_top(chunk, record_size, fill):
    """The chunk with its colour layer's bytes replaced: 0xFFFFFFFF, then
    `fill` to the layer's end (its size and every other layer unchanged)."""
    sizes_at = record_size + 4
    sizes = struct.unpack_from(f"<{POINT_LAYERS + 1}I", chunk, sizes_at)
    colour_at = sizes_at + 4 * len(sizes) + sum(sizes[:POINT_LAYERS])
    length = sizes[POINT_LAYERS]
    assert length > 4
    layer = b"\xff" * 4 + bytes([fill]) * (length - 4)
    return chunk[:colour_at] + layer + chunk[colour_at + length:]


def outcome_in_child(call, path):
    """What `call` (an expression of `path`) returned or raised, from a child
    interpreter that must end normally."""
    code = textwrap.dedent(f"""
        import json, sys
        import _quarvex as q
        path = sys.argv[1]
        try:
            value = {call}
            print(json.dumps({{"type": None, "message": repr(value)[:200]}}))
        except Exception as error:
            print(json.dumps({{"type": type(error).__name__, "message": str(error)}}))
    """)
    done = subprocess.run([sys.executable, "-c", code, str(path)], env=child_env(), capture_output=True, text=True,
                          timeout=scaled_timeout(120))
    assert done.returncode == 0, f"the child ended with {done.returncode}: {done.stderr[-2000:]}"
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("fill", [0x11, 0x80])
def test_a_copc_node_whose_colour_stream_starts_at_the_top(tmp_path, fill):
    raw, size = survey_records(7, 0, 50)
    laszip, chunk = compressed_chunk(7, 0, raw)
    path = laz_node_file(tmp_path, 7, size, laszip, with_colour_layer_at_the_top(chunk, size, fill), 50)
    assert outcome_in_child("q.copc_read_node_points(path)", path) == {
        "type": "ValueError",
        "message": "Invalid LAZ: LAZ decompression failed: record 1: a layer's coded stream is corrupt"}


@pytest.mark.parametrize("call", ["q.read_laz_points_info(path)", "q.read_laz_point_attributes(path, 50)"])
def test_a_laz_file_whose_colour_stream_starts_at_the_top(tmp_path, call):
    path = tmp_path / "f.laz"
    las = survey_las(50, 7)
    write_laz(path, las)
    data = path.read_bytes()
    point_data_at = struct.unpack_from("<I", data, 96)[0]
    # The one chunk follows the chunk table's offset; the table follows it.
    table_at = struct.unpack_from("<q", data, point_data_at)[0]
    chunk = data[point_data_at + 8:table_at]
    damaged = with_colour_layer_at_the_top(chunk, las.point_format.size, 0x11)
    path.write_bytes(data[:point_data_at + 8] + damaged + data[table_at:])
    assert outcome_in_child(call, path) == {
        "type": "RuntimeError",
        "message": "LAZ decompression failed: chunk 0, record 1: a layer's coded stream is corrupt"}
