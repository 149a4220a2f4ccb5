"""GaussianSplatCloud: building from arrays (shapes, dtypes, strides and the
cloud's own checks), the properties, view-dependent colour against an
independent evaluation of the SH basis, and similarity transforms."""

import math

import numpy as np
import pytest

import _quarvex as q

from splat_arrays import F32, splat_arrays


def cloud_of(**arrays):
    return q.GaussianSplatCloud.from_arrays(**arrays)


def one_splat(scale=(1, 2, 3), rotation=(1, 0, 0, 0), opacity=1.0, position=(0, 0, 0)):
    return {
        "positions": np.array([position], F32),
        "scales": np.array([scale], F32),
        "rotations": np.array([rotation], F32),
        "opacities": np.array([opacity], F32),
        "sh0": np.zeros((1, 3), F32),
    }


def test_objects_come_only_from_the_factories():
    with pytest.raises(TypeError, match="No constructor defined"):
        q.GaussianSplatCloud()
    assert q.GaussianSplatCloud.__doc__ == (
        "Anisotropic 3D Gaussian splat cloud (structure of arrays) with the packed\n"
        "inverse covariance of every splat precomputed."
    )


def test_an_empty_cloud_has_no_bounds_and_books_nothing():
    cloud = cloud_of(**splat_arrays(0))
    assert (cloud.count, len(cloud), cloud.sh_degree, cloud.byte_size, cloud.bounds) == (0, 0, 0, 0, None)
    assert repr(cloud) == "GaussianSplatCloud(count=0, sh_degree=0)"
    assert cloud.positions.shape == (0, 3) and cloud.inverse_covariance.shape == (0, 6)


def test_the_origin_splat_has_its_three_sigma_box_unit_rotation_and_inverse_covariance():
    cloud = cloud_of(**one_splat(scale=(1, 2, 3), rotation=(2, 0, 0, 0)))
    assert cloud.bounds == ([-3.0, -6.0, -9.0], [3.0, 6.0, 9.0])
    np.testing.assert_array_equal(cloud.rotations, [[1, 0, 0, 0]])
    np.testing.assert_allclose(cloud.inverse_covariance, [[1, 0, 0, 0.25, 0, 1 / 9]], rtol=1e-7)
    assert cloud.byte_size == 80


def test_array_properties_are_fresh_float32_copies():
    arrays = splat_arrays(3)
    cloud = cloud_of(**arrays)
    for name in ("positions", "scales", "rotations", "opacities", "sh0", "inverse_covariance"):
        value = getattr(cloud, name)
        assert value.dtype == np.float32 and value.flags.c_contiguous
        value[...] = 99
        assert not np.any(getattr(cloud, name) == 99), name
    np.testing.assert_array_equal(cloud.positions, arrays["positions"])
    np.testing.assert_array_equal(cloud.opacities, arrays["opacities"])


def test_reversed_and_strided_views_are_read_element_by_element():
    arrays = splat_arrays(4, degree=1)
    wide = np.zeros((8, 6), F32)
    wide[::2, ::2] = arrays["positions"][::-1]
    views = dict(arrays)
    views["positions"] = wide[::2, ::2]  # strided in both axes
    views["scales"] = np.ascontiguousarray(arrays["scales"][::-1])[::-1]  # reversed rows
    views["rotations"] = np.asfortranarray(arrays["rotations"])
    views["sh0"] = np.ascontiguousarray(arrays["sh0"].T).T
    views["opacities"] = np.ascontiguousarray(arrays["opacities"][::-1])[::-1]
    cloud = cloud_of(**views)
    np.testing.assert_array_equal(cloud.positions, arrays["positions"][::-1])
    np.testing.assert_array_equal(cloud.scales, arrays["scales"])
    np.testing.assert_array_equal(cloud.sh0, arrays["sh0"])
    np.testing.assert_array_equal(cloud.opacities, arrays["opacities"])
    np.testing.assert_allclose(cloud.rotations, arrays["rotations"], rtol=1e-6)


@pytest.mark.parametrize(
    "k, degree", [(3, 1), (8, 2), (15, 3)],
)
def test_band_count_gives_degree_and_byte_size(k, degree):
    cloud = cloud_of(**splat_arrays(5, degree=degree))
    assert cloud.sh_degree == degree
    assert cloud.byte_size == 5 * (80 + 12 * k)
    assert repr(cloud) == f"GaussianSplatCloud(count=5, sh_degree={degree})"


def replaced(name, value, n=2):
    arrays = splat_arrays(n)
    arrays[name] = value
    return arrays


@pytest.mark.parametrize(
    "arrays, error, message",
    [
        (replaced("sh_rest", np.zeros((2, 4, 3), F32)), ValueError, "sh_rest must have shape (N, 3|8|15, 3), got [2, 4, 3]"),
        (replaced("sh_rest", np.zeros((2, 3, 4), F32)), ValueError, "sh_rest must have shape (N, 3|8|15, 3), got [2, 3, 4]"),
        (replaced("positions", np.zeros((5, 4), F32)), ValueError, "positions must have shape (N, 3), got [5, 4]"),
        (replaced("scales", np.ones((2, 2), F32)), ValueError, "scales must have shape (N, 3), got [2, 2]"),
        (replaced("rotations", np.ones((2, 3), F32)), ValueError, "rotations must have shape (N, 4), got [2, 3]"),
        (replaced("sh0", np.ones((3, 2), F32)), ValueError, "sh0 must have shape (N, 3), got [3, 2]"),
        (replaced("positions", np.zeros((2, 3), np.float64)), TypeError, "positions"),
        (replaced("opacities", np.ones((2, 1), F32)), TypeError, "opacities"),
        (replaced("sh0", [[0, 0, 0], [0, 0, 0]]), TypeError, "sh0"),
        (replaced("sh_rest", np.zeros((2, 3), F32)), TypeError, "sh_rest"),
        # A float64 array is refused before any shape is looked at.
        ({**replaced("positions", np.zeros((2, 3), np.float64)), "sh_rest": np.zeros((2, 4, 3), F32)}, TypeError, "positions"),
        # The bands' shape is checked before the widths of the others.
        ({**replaced("positions", np.zeros((5, 4), F32)), "sh_rest": np.zeros((2, 4, 3), F32)}, ValueError,
         "sh_rest must have shape (N, 3|8|15, 3), got [2, 4, 3]"),
    ],
)
def test_arrays_of_the_wrong_shape_or_type_are_refused(arrays, error, message):
    with pytest.raises(error) as raised:
        cloud_of(**arrays)
    assert message in str(raised.value)
    if error is ValueError:
        assert str(raised.value) == message


UPLOAD = "[Upload] Upload error: "


@pytest.mark.parametrize(
    "arrays, message",
    [
        (one_splat(scale=(0, 1, 1)), "splat 0 has a non-positive or non-finite scale [0, 1, 1]"),
        (one_splat(scale=(-0.0, 1, 1)), "splat 0 has a non-positive or non-finite scale [-0, 1, 1]"),
        (one_splat(rotation=(0, 0, 0, 0)), "splat 0 has a degenerate rotation quaternion [0, 0, 0, 0]"),
        (one_splat(opacity=1.0000001), "splat 0 opacity 1.0000001 is outside [0, 1]"),
        (replaced("sh_rest", np.zeros((1, 8, 3), F32)), "splat SH band length 8 does not match 2 splats x 8 coefficients"),
        (replaced("opacities", np.ones(3, F32)), "splat attribute lengths differ: positions 2, scales 2, rotations 2, opacities 3, sh0 2"),
        # Two faults: the scale is checked before the rotation.
        (one_splat(scale=(1, 0, 1), rotation=(0, 0, 0, 0)), "splat 0 has a non-positive or non-finite scale [1, 0, 1]"),
    ],
)
def test_the_clouds_own_checks_are_upload_errors(arrays, message):
    with pytest.raises(RuntimeError) as raised:
        cloud_of(**arrays)
    assert str(raised.value) == UPLOAD + message


def test_a_subnormal_scale_passes():
    assert cloud_of(**one_splat(scale=(1e-40, 1, 1))).count == 1


# The real SH basis of degrees 0 to 3 with its constants derived here from
# their closed forms, evaluated in float32 like the engine.
SH_C0 = 1 / (2 * math.sqrt(math.pi))
SH_C1 = math.sqrt(3) / (2 * math.sqrt(math.pi))
SH_C2 = [0.5 * math.sqrt(15 / math.pi), -0.5 * math.sqrt(15 / math.pi), 0.25 * math.sqrt(5 / math.pi),
         -0.5 * math.sqrt(15 / math.pi), 0.25 * math.sqrt(15 / math.pi)]
SH_C3 = [-0.25 * math.sqrt(35 / (2 * math.pi)), 0.5 * math.sqrt(105 / math.pi), -0.25 * math.sqrt(21 / (2 * math.pi)),
         0.25 * math.sqrt(7 / math.pi), -0.25 * math.sqrt(21 / (2 * math.pi)), 0.25 * math.sqrt(105 / math.pi),
         -0.25 * math.sqrt(35 / (2 * math.pi))]


def sh_basis(d):
    x, y, z = (F32(v) for v in d)
    xx, yy, zz = x * x, y * y, z * z
    return np.array(
        [-SH_C1 * y, SH_C1 * z, -SH_C1 * x,
         SH_C2[0] * x * y, SH_C2[1] * y * z, SH_C2[2] * (2 * zz - xx - yy), SH_C2[3] * x * z, SH_C2[4] * (xx - yy),
         SH_C3[0] * y * (3 * xx - yy), SH_C3[1] * x * y * z, SH_C3[2] * y * (4 * zz - xx - yy),
         SH_C3[3] * z * (2 * zz - 3 * xx - 3 * yy), SH_C3[4] * x * (4 * zz - xx - yy), SH_C3[5] * z * (xx - yy),
         SH_C3[6] * x * (xx - 3 * yy)], F32)


def test_the_sh_constants_are_the_real_spherical_harmonics():
    # The engine's decimals, each within 3e-7 of its closed form.
    engine = [0.2820948, 0.4886025, 1.0925484, -1.0925484, 0.31539157, -1.0925484, 0.5462742, -0.5900436, 2.8906114,
              -0.4570458, 0.37317634, -0.4570458, 1.4453057, -0.5900436]
    for decimal, exact in zip(engine, [SH_C0, SH_C1] + SH_C2 + SH_C3):
        assert math.isclose(decimal, exact, rel_tol=3e-7), (decimal, exact)


@pytest.mark.parametrize("degree", [1, 2, 3])
def test_colour_matches_an_independent_sh_evaluation(degree):
    arrays = splat_arrays(6, degree=degree, seed=degree)
    cloud = cloud_of(**arrays)
    rng = np.random.default_rng(7)
    k = (degree + 1) ** 2 - 1
    for i in range(6):
        for _ in range(8):
            d = rng.normal(size=3)
            d /= np.linalg.norm(d)
            expected = F32(SH_C0) * arrays["sh0"][i] + sh_basis(d)[:k] @ arrays["sh_rest"][i]
            expected = np.maximum(expected + F32(0.5), 0)
            np.testing.assert_allclose(cloud.color(i, tuple(d)), expected, atol=2e-6)


def test_a_degree_zero_colour_ignores_the_direction_and_clamps_at_zero():
    arrays = splat_arrays(2)
    arrays["sh0"] = np.array([[1.0, -0.5, -5.0], [0.0, 2.0, -1.7724539]], F32)
    cloud = cloud_of(**arrays)
    for i in range(2):
        expected = np.maximum(F32(0.2820948) * arrays["sh0"][i] + F32(0.5), 0)
        for d in [(0, 0, 1), (1, 0, 0), (3, -4, 12)]:
            np.testing.assert_allclose(cloud.color(i, d), expected, rtol=1e-7, atol=0)
    assert cloud.color(0, (0, 0, 1))[2] == 0.0


@pytest.mark.parametrize(
    "index, direction, error, message",
    [
        (2, (0, 0, 1), IndexError, "splat index 2 out of range for 2 splats"),
        (-1, (0, 0, 1), OverflowError, "index"),
        (0, (0, 1), ValueError, "3"),
        (0, 5, TypeError, "direction"),
        (0, (0, "a", 1), TypeError, "direction"),
    ],
)
def test_colour_arguments_are_checked(index, direction, error, message):
    cloud = cloud_of(**splat_arrays(2))
    with pytest.raises(error, match=message.replace("(", r"\(")):
        cloud.color(index, direction)


def test_half_a_turn_about_z_maps_positions_scales_and_rotations():
    arrays = splat_arrays(3, degree=2)
    arrays["positions"][0] = (1, 2, 3)
    cloud = cloud_of(**arrays)
    moved = cloud.transformed(2.0, (0, 0, 0, 1), (10, 20, 30))
    np.testing.assert_allclose(moved.positions[0], [2 * -1 + 10, 2 * -2 + 20, 2 * 3 + 30], rtol=1e-6)
    np.testing.assert_allclose(moved.scales, 2 * arrays["scales"], rtol=1e-7)
    w, x, y, z = cloud.rotations.T
    np.testing.assert_allclose(moved.rotations, np.stack([-z, -y, x, w], axis=1), atol=1e-6)
    # Inverse covariance of the moved splats from their own sigmas and rotations.
    for i in range(3):
        rw, rx, ry, rz = moved.rotations[i].astype(np.float64)
        rot = np.array([[1 - 2 * (ry * ry + rz * rz), 2 * (rx * ry - rw * rz), 2 * (rx * rz + rw * ry)],
                        [2 * (rx * ry + rw * rz), 1 - 2 * (rx * rx + rz * rz), 2 * (ry * rz - rw * rx)],
                        [2 * (rx * rz - rw * ry), 2 * (ry * rz + rw * rx), 1 - 2 * (rx * rx + ry * ry)]])
        s = rot @ np.diag(1 / moved.scales[i].astype(np.float64) ** 2) @ rot.T
        np.testing.assert_allclose(moved.inverse_covariance[i], s[np.triu_indices(3)], rtol=1e-4, atol=1e-5)
    # Bands are not rotated: the colour along one direction stays the same.
    assert moved.color(1, (0, 0.6, 0.8)) == cloud.color(1, (0, 0.6, 0.8))
    np.testing.assert_array_equal(moved.opacities, cloud.opacities)
    np.testing.assert_array_equal(cloud.positions[0], [1, 2, 3])  # the source is unchanged


def test_the_identity_transform_reproduces_the_cloud():
    cloud = cloud_of(**splat_arrays(4))
    same = cloud.transformed(1, (2, 0, 0, 0), (0, 0, 0))
    np.testing.assert_array_equal(same.positions, cloud.positions)
    np.testing.assert_array_equal(same.scales, cloud.scales)
    np.testing.assert_allclose(same.rotations, cloud.rotations, atol=1e-7)
    np.testing.assert_allclose(same.inverse_covariance, cloud.inverse_covariance, rtol=1e-5, atol=1e-6)


@pytest.mark.parametrize(
    "scale, rotation, translation, error, message",
    [
        (0, (1, 0, 0, 0), (0, 0, 0), ValueError, "scale must be finite and > 0, got 0"),
        (-2.5, (1, 0, 0, 0), (0, 0, 0), ValueError, "scale must be finite and > 0, got -2.5"),
        (1e39, (1, 0, 0, 0), (0, 0, 0), ValueError, "scale must be finite and > 0, got inf"),
        (1, (0, 0, 0, 0), (0, 0, 0), ValueError, "rotation must be a finite, non-zero quaternion (w, x, y, z)"),
        (1, (math.nan, 0, 0, 1), (0, 0, 0), ValueError, "rotation must be a finite, non-zero quaternion (w, x, y, z)"),
        (1, (1, 0, 0, 0), (0, math.inf, 0), ValueError, "translation must be finite"),
        # Scaling a sigma of 1e10 by 1e30 overflows it: the cloud's own check.
        (1e30, (1, 0, 0, 0), (0, 0, 0), RuntimeError,
         UPLOAD + "splat 0 has a non-positive or non-finite scale [inf, 1000000000000000000000000000000, "
         "1000000000000000000000000000000]"),
    ],
)
def test_transform_refusals(scale, rotation, translation, error, message):
    cloud = cloud_of(**one_splat(scale=(1e10, 1, 1)))
    with pytest.raises(error) as raised:
        cloud.transformed(scale, rotation, translation)
    assert str(raised.value) == message
    np.testing.assert_array_equal(cloud.scales, [[1e10, 1, 1]])


@pytest.mark.parametrize(
    "args, error",
    [
        (("x", (1, 0, 0, 0), (0, 0, 0)), TypeError),
        ((1, (1, 0, 0), (0, 0, 0)), ValueError),
        ((1, (1, 0, 0, 0), (0, 0)), ValueError),
        ((1, (1, 0, 0, 0), None), TypeError),
    ],
)
def test_transform_argument_conversion(args, error):
    with pytest.raises(error):
        cloud_of(**splat_arrays(1)).transformed(*args)


@pytest.mark.parametrize(
    "member, signature",
    [
        (q.GaussianSplatCloud.from_arrays, "(positions, scales, rotations, opacities, sh0, sh_rest=None)"),
        (q.GaussianSplatCloud.color, "($self, index, direction)"),
        (q.GaussianSplatCloud.transformed, "($self, scale, rotation, translation)"),
        (q.GaussianSplatCloud.save, "($self, path)"),
        (q.GaussianSplatCloud.write_page_store, "($self, path, page_capacity=4096)"),
        (q.load_gaussian_splats, "(path)"),
        (q.splat_ray_gaussian, "(origin, direction, center, scale, rotation, opacity, *, tmin=0.0, tmax=..., kappa=4.0)"),
    ],
)
def test_members_show_their_signatures(member, signature):
    assert member.__text_signature__ == signature


def test_arguments_may_be_given_by_keyword():
    arrays = splat_arrays(2, degree=1)
    cloud = q.GaussianSplatCloud.from_arrays(sh_rest=arrays.pop("sh_rest"), **arrays)
    assert cloud.color(index=1, direction=(0, 0, 1)) == cloud.color(1, (0, 0, 1))
    moved = cloud.transformed(translation=(1, 0, 0), rotation=(1, 0, 0, 0), scale=1)
    np.testing.assert_allclose(moved.positions, cloud.positions + [1, 0, 0], rtol=1e-6)
