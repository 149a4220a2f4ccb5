"""Polygon rings extruded into prisms in one GPU dispatch: each polygon's
part of the batch equals its CPU mesh (positions, indices and uvs bit for
bit, normals within 4 ulp: WGSL's division and square root need not round
correctly), with indices shifted by the vertices before it; a batch past
one workgroup; the refusals, each before the work it would waste; and the
mesh oracle on the GPU's meshes."""

import numpy as np
import pytest

import _quarvex
from extruded_prisms import KINDS, assert_prisms_match_the_oracle, seeded_ring, seeded_rings, split_batch
from helpers import run_python

UNIT_SQUARE = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], np.float32)
L_SHAPE = np.array([[0, 0], [3, 0], [3, 1], [1, 1], [1, 3], [0, 3]], np.float32)


def ulps_apart(a, b):
    """How many float32 steps separate a and b, elementwise."""
    def ordered(x):
        bits = np.asarray(x, np.float32).view(np.int32).astype(np.int64)
        return np.where(bits < 0, -(bits & 0x7FFFFFFF), bits)
    return np.abs(ordered(a) - ordered(b))


def assert_equals_cpu(gpu_part, cpu):
    positions, indices, normals, uvs = gpu_part
    np.testing.assert_array_equal(positions, cpu[0])
    np.testing.assert_array_equal(indices, cpu[1])
    np.testing.assert_array_equal(uvs, cpu[3])
    assert ulps_apart(normals, cpu[2]).max() <= 4


def test_unit_square_equals_the_cpu_mesh():
    cpu = _quarvex.extrude_polygon_py(UNIT_SQUARE, 2.0)
    gpu = _quarvex.extrude_polygon_gpu_py([UNIT_SQUARE], 2.0)
    assert [a.dtype for a in gpu] == [np.float32, np.uint32, np.float32, np.float32]
    assert [a.size for a in gpu] == [72, 36, 72, 48]
    assert_equals_cpu(gpu, cpu)


def test_second_polygon_indices_follow_the_first_polygons_vertices():
    first, second = L_SHAPE, UNIT_SQUARE * 4 + 10
    cpu = [_quarvex.extrude_polygon_py(ring, 1.5) for ring in (first, second)]
    gpu = _quarvex.extrude_polygon_gpu_py([first, second], 1.5)
    first_vertices = 2 * 6 + 4 * 6  # the L's cap has its six corners: 2 Nv + 4 Nr
    assert len(cpu[0][0]) == 3 * first_vertices
    np.testing.assert_array_equal(gpu[1][len(cpu[0][1]):], cpu[1][1] + first_vertices)
    for part, want in zip(split_batch(gpu, cpu), cpu):
        assert_equals_cpu(part, want)


def test_sixty_five_polygons_dispatch_two_workgroups_and_all_come_out_right():
    rings = [seeded_ring(KINDS[i % 4], 1000 + i) for i in range(65)]
    cpu = [_quarvex.extrude_polygon_py(ring, 4.0) for ring in rings]
    gpu = _quarvex.extrude_polygon_gpu_py(rings, 4.0)
    parts = split_batch(gpu, cpu)
    assert len(parts) == 65
    for part, want in zip(parts, cpu):
        assert_equals_cpu(part, want)


def test_gpu_meshes_pass_the_mesh_oracle():
    rings, height = seeded_rings(4, first_seed=500), 2.25
    cpu = [_quarvex.extrude_polygon_py(ring, height) for ring in rings]
    parts = split_batch(_quarvex.extrude_polygon_gpu_py(rings, height), cpu)
    assert_prisms_match_the_oracle(parts, rings, height)


def test_arrays_are_read_through_their_strides_and_keep_two_columns():
    wide = np.zeros((6, 3), np.float32)
    wide[:, :2] = L_SHAPE
    strided = np.zeros((12, 2), np.float32)[::2]
    strided[:] = L_SHAPE
    gpu = _quarvex.extrude_polygon_gpu_py([wide, strided, np.asfortranarray(L_SHAPE)], 1.0)
    cpu = _quarvex.extrude_polygon_py(L_SHAPE, 1.0)
    for part in split_batch(gpu, [cpu] * 3):
        assert_equals_cpu(part, cpu)


def test_a_rejected_polygon_stops_the_call_naming_its_position():
    with pytest.raises(RuntimeError) as caught:
        _quarvex.extrude_polygon_gpu_py([UNIT_SQUARE, np.array([[0, 0], [1, 0], [1, 0]], np.float32)], 1.0)
    assert str(caught.value) == "polygon 1 failed vavadovotion (need >=3 valid vertices)"


@pytest.mark.parametrize("polygons, error, message", [
    ("polygons", TypeError, "polygons"),
    (UNIT_SQUARE.tolist(), TypeError, "polygons"),
    ([UNIT_SQUARE, UNIT_SQUARE.astype(np.float64)], TypeError, "polygons"),
    ([np.zeros(6, np.float32)], TypeError, "polygons"),
    (3, TypeError, "polygons"),
])
def test_polygons_that_do_not_convert_are_type_errors(polygons, error, message):
    with pytest.raises(error, match=message):
        _quarvex.extrude_polygon_gpu_py(polygons, 1.0)


def test_a_height_that_is_no_number_is_a_type_error():
    with pytest.raises(TypeError, match="height"):
        _quarvex.extrude_polygon_gpu_py([UNIT_SQUARE], None)


def test_one_column_polygon_is_a_value_error_naming_the_polygon():
    with pytest.raises(ValueError) as caught:
        _quarvex.extrude_polygon_gpu_py([UNIT_SQUARE, np.zeros((4, 1), np.float32)], 1.0)
    assert str(caught.value) == "polygon array must have at least 2 columns, got 1, polygon 1"


def test_empty_polygons_are_refused_before_the_gpu_context_is_touched():
    # With a backend that cannot exist, any use of the GPU context fails:
    # the empty list must be refused first.
    done = run_python("""
        import numpy as np, _quarvex
        for polygons in ([], [np.array([[0, 0], [1, 0], [0, 1]], np.float32)]):
            try:
                _quarvex.extrude_polygon_gpu_py(polygons, 1.0)
            except (ValueError, RuntimeError) as exc:
                print(type(exc).__name__, exc)
    """, env_overrides={"WGPU_BACKENDS": "nope", "WGPU_BACKEND": None})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "ValueError polygons must not be empty"
    assert lines[1].startswith("RuntimeError [Device] Device error: Unrecognized or ambiguous WGPU_BACKENDS value")


def test_keywords_and_the_signature():
    import inspect
    assert str(inspect.signature(_quarvex.extrude_polygon_gpu_py)) == "(polygons, height)"
    by_keyword = _quarvex.extrude_polygon_gpu_py(height=2.0, polygons=(UNIT_SQUARE,))
    assert_equals_cpu(by_keyword, _quarvex.extrude_polygon_py(UNIT_SQUARE, 2.0))
