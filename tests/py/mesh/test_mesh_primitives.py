"""Basic shapes by name: the kinds and their counts, the unit plane and box
exactly, the parameters with their clamps and conversions, and the refusals
of names, radii and sizes."""

import inspect
import math

import numpy as np
import pytest

import _quarvex

generate = _quarvex.geometry_generate_primitive_py


def test_signature():
    assert str(inspect.signature(generate)) == "(kind, params=None)"


def test_the_default_plane_is_the_unit_square_facing_plus_z():
    m = generate("plane")
    np.testing.assert_array_equal(m["positions"], [[-0.5, -0.5, 0], [0.5, -0.5, 0], [-0.5, 0.5, 0], [0.5, 0.5, 0]])
    np.testing.assert_array_equal(m["uvs"], [[0, 1], [1, 1], [0, 0], [1, 0]])
    np.testing.assert_array_equal(m["indices"], [0, 3, 2, 0, 1, 3])
    np.testing.assert_array_equal(m["normals"], [[0, 0, 1]] * 4)
    assert m["tangents"].shape == (0, 4)


# (kind, params, vertices, indices) with S radial segments, H height
# segments, R rings, T tube segments after their clamps.
@pytest.mark.parametrize("kind, params, vertices, indices", [
    ("plane", {"resolution": (3, 2)}, 4 * 3, 6 * 3 * 2),
    ("box", None, 24, 36),
    ("cube", None, 24, 36),
    ("sphere", None, 17 * 33, 6 * 16 * 32),
    ("sphere", {"rings": 0, "radial_segments": 1}, 3 * 4, 6 * 2 * 3),
    ("cylinder", None, 33 * 2 + 2 * 34, 6 * 32 + 6 * 32),
    ("cylinder", {"include_caps": False, "height_segments": 3, "radial_segments": 8}, 9 * 4, 6 * 8 * 3),
    ("cone", {"radial_segments": 2}, 4 * 2 + 5, 6 * 3 + 3 * 3),
    ("cone", {"include_caps": False}, 33 * 2, 6 * 32),
    ("torus", None, 33 * 13, 6 * 32 * 12),
    ("torus", {"tube_segments": 0, "radial_segments": 0}, 4 * 4, 6 * 3 * 3),
    ("text", None, 0, 0),
    ("text3d", {"radius": 3.0}, 0, 0),
])
def test_counts_of_every_kind(kind, params, vertices, indices):
    m = generate(kind, params)
    assert m["vertex_count"] == vertices and m["indices"].shape == (indices,)
    if vertices:
        assert m["normals"].shape == (vertices, 3) and m["uvs"].shape == (vertices, 2)
        assert m["tangents"].shape == (0, 4)
        assert m["indices"].max() < vertices
    else:
        assert all(m[key].size == 0 for key in ("positions", "normals", "uvs", "tangents", "indices"))


def test_the_box_is_the_unit_cube_with_outward_face_normals():
    m = generate("box")
    assert set(np.abs(m["positions"]).ravel()) == {0.5}
    # Every vertex lies on the face its normal names.
    np.testing.assert_array_equal((m["positions"] * m["normals"]).sum(axis=1), [0.5] * 24)
    np.testing.assert_array_equal(m["uvs"][:4], [[0, 0], [1, 0], [1, 1], [0, 1]])
    np.testing.assert_array_equal(m["indices"][:6], [0, 1, 2, 0, 2, 3])


def winding_normals(m):
    p = m["positions"].astype(np.float64)
    a, b, c = (p[m["indices"][k::3]] for k in range(3))
    return np.cross(b - a, c - a)


# Seen from the side the normals face, plane, sphere and torus run
# counter-clockwise, box, cylinder and cone clockwise.
@pytest.mark.parametrize("kind, sign", [("plane", 1), ("sphere", 1), ("torus", 1), ("box", -1),
                                        ("cylinder", -1), ("cone", -1)])
def test_winding_against_the_normals(kind, sign):
    m = generate(kind)
    w = winding_normals(m)
    n = m["normals"].astype(np.float64)[m["indices"][0::3]]
    area = np.linalg.norm(w, axis=1)
    facing = np.einsum("ij,ij->i", w, n)[area > 1e-6]
    assert len(facing) > 0 and np.all(np.sign(facing) == sign)


def test_the_sphere_lies_on_its_radius_and_the_names_ignore_ascii_case():
    m = generate("sphere", {"radius": 2.0})
    np.testing.assert_allclose(np.linalg.norm(m["positions"], axis=1), 2.0, rtol=1e-6)
    reference = generate("sphere")
    for name in ("Sphere", "SPHERE"):
        np.testing.assert_array_equal(generate(name)["positions"], reference["positions"])
    for key in ("positions", "indices"):
        np.testing.assert_array_equal(generate("sphere", {"rings": 1})[key], generate("sphere", {"rings": 2})[key])
        np.testing.assert_array_equal(generate("plane", {"resolution": (0, 0)})[key], generate("plane")[key])


def test_the_cylinder_top_cap_fans_from_its_centre():
    m = generate("cylinder", {"radial_segments": 4, "height_segments": 1})
    side = 5 * 2
    np.testing.assert_array_equal(m["positions"][side], [0, 0.5, 0])
    np.testing.assert_array_equal(m["indices"][6 * 4:6 * 4 + 3], [side, side + 1, side + 2])
    np.testing.assert_array_equal(m["normals"][side:side + 6], [[0, 1, 0]] * 6)
    np.testing.assert_array_equal(m["normals"][side + 6:], [[0, -1, 0]] * 6)


def test_the_cone_narrows_to_its_apex_with_slanted_normals():
    m = generate("cone", {"radius": 1.0, "include_caps": False, "radial_segments": 8})
    np.testing.assert_allclose(m["positions"][9:], [[0, 0.5, 0]] * 9, atol=1e-7)
    np.testing.assert_allclose(m["normals"][0], [1 / math.sqrt(2), 1 / math.sqrt(2), 0], rtol=1e-6)


@pytest.mark.parametrize("params", [{"radius": 2.0, "tube_radius": 1.0}, None])
def test_the_torus_radii_are_capped(params):
    m = generate("torus", params)
    p = m["positions"].astype(np.float64)
    ring = np.hypot(p[:, 0], p[:, 2])
    assert ring.max() == pytest.approx(0.35 + 0.15, rel=1e-6)
    assert ring.min() == pytest.approx(0.35 - 0.15, rel=1e-6)
    assert np.abs(p[:, 1]).max() == pytest.approx(0.15, rel=1e-6)


def test_unknown_names_are_refused_before_the_parameters_are_read():
    with pytest.raises(ValueError) as raised:
        generate(" sphere", {"rings": "x"})
    assert str(raised.value) == "unsupported primitive:  sphere"
    with pytest.raises(ValueError, match="^unsupported primitive: donut$"):
        generate("DONUT")


# Every key is read whatever the kind; None is no default.
@pytest.mark.parametrize("params, error", [
    ({"rings": "x"}, TypeError),
    ({"radial_segments": None}, TypeError),
    ({"tube_segments": 1.5}, TypeError),
    ({"height_segments": -1}, OverflowError),
    ({"rings": 2 ** 32}, OverflowError),
    ({"resolution": [2, 2]}, TypeError),
    ({"resolution": (2, 2, 2)}, TypeError),
    ({"resolution": (2, -2)}, OverflowError),
    ({"radius": "big"}, TypeError),
    ({"tube_radius": None}, TypeError),
    ({"include_caps": 1}, TypeError),
])
def test_parameter_conversion_errors_even_for_unused_keys(params, error):
    with pytest.raises(error):
        generate("plane", params)


@pytest.mark.parametrize("kind, params", [("plane", []), ("plane", "rings"), (b"plane", None), (None, None)])
def test_kind_must_be_text_and_params_a_dict(kind, params):
    with pytest.raises(TypeError, match="kind" if not isinstance(kind, str) else "params"):
        generate(kind, params)


@pytest.mark.parametrize("radius", [-1.0, math.nan, math.inf, -math.inf])
def test_a_sphere_radius_that_names_no_sphere_is_refused(radius):
    with pytest.raises(ValueError) as raised:
        generate("sphere", {"radius": radius})
    assert str(raised.value) == "radius must be finite and non-negative"


def test_a_zero_radius_sphere_has_zero_normals():
    m = generate("sphere", {"radius": 0.0, "rings": 2, "radial_segments": 3})
    assert not m["positions"].any() and not m["normals"].any()


# Counts are exact even where 32 or 64 bits would wrap, and refused before
# anything is allocated (these would need terabytes).
@pytest.mark.parametrize("kind, params, vertices, indices", [
    ("plane", {"resolution": (2 ** 16, 2 ** 12)}, (2 ** 16 + 1) * (2 ** 12 + 1), 6 * 2 ** 28),
    ("sphere", {"rings": 2 ** 32 - 1, "radial_segments": 2 ** 32 - 1}, 2 ** 64, 6 * (2 ** 32 - 1) ** 2),
    ("torus", {"radial_segments": 65535, "tube_segments": 65535}, 65536 ** 2, 6 * 65535 ** 2),
    ("cylinder", {"radial_segments": 2 ** 32 - 1, "height_segments": 1},
     2 ** 32 * 2 + 2 * (2 ** 32 + 1), 6 * (2 ** 32 - 1) * 2),
])
def test_a_mesh_too_large_for_32_bit_indices_is_refused(kind, params, vertices, indices):
    with pytest.raises(ValueError) as raised:
        generate(kind, params)
    assert str(raised.value) == f"primitive is too large: {vertices} vertices, {indices} indices"


def test_the_size_limit_lets_large_meshes_through():
    m = generate("plane", {"resolution": (1000, 1000)})
    assert m["vertex_count"] == 1001 * 1001 and m["triangle_count"] == 2 * 10 ** 6
