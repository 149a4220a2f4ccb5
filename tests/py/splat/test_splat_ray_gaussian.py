"""splat_ray_gaussian: the closest approach, segment response, 1-sigma
entry and transmittance of a ray through one anisotropic Gaussian, checked
on rays whose answers follow from the geometry and against a double
precision evaluation with math.erf on random rays."""

import math

import numpy as np
import pytest

import _quarvex as q

F32 = np.float32
CENTRED = dict(origin=(0, 0, -10), direction=(0, 0, 1), center=(0, 0, 0), scale=(1, 1, 1), rotation=(1, 0, 0, 0),
               opacity=1)


def ray(**changes):
    return q.splat_ray_gaussian(**{**CENTRED, **changes})


def test_a_ray_through_the_centre_of_a_unit_gaussian():
    hit = ray()
    assert list(hit) == ["t_star", "g_star", "a", "response", "t_hit", "transmittance"]
    assert (hit["t_star"], hit["g_star"], hit["a"], hit["t_hit"]) == (10.0, 0.0, 1.0, 9.0)
    assert abs(hit["response"] - 1) <= 1.5e-7
    assert hit["transmittance"] == pytest.approx(math.exp(-4), rel=1e-6)
    assert F32(hit["transmittance"]) == F32(0.018315639)


@pytest.mark.parametrize("changes", [dict(direction=(0, 0, 5)), dict(rotation=(2, 0, 0, 0)),
                                     dict(direction=(0, 0, 5), rotation=(-3, 0, 0, 0))])
def test_direction_and_rotation_are_normalised(changes):
    assert ray(**changes) == ray()


def test_segments_cut_the_response():
    peak = ray()["response"]
    half = ray(tmax=10.0)["response"]
    assert half == pytest.approx(0.5 * peak, abs=2e-7)
    empty = ray(tmin=3.0, tmax=3.0)
    assert (empty["response"], empty["transmittance"]) == (0.0, 1.0)
    assert ray(tmin=20.0)["response"] < 1e-12
    assert ray(opacity=2)["response"] == 2 * peak


def test_an_elongated_gaussian_seen_off_centre():
    # sigma 2 along x after a quarter turn about z puts the long axis on y.
    s = math.sqrt(0.5)
    hit = ray(origin=(0.5, 1.0, -10), scale=(2, 1, 1), rotation=(s, 0, 0, s))
    assert hit["t_star"] == pytest.approx(10, abs=1e-5)
    assert hit["g_star"] == pytest.approx(0.5 ** 2 + (1.0 / 2) ** 2, rel=1e-6)
    assert hit["response"] == pytest.approx(math.exp(-0.25), rel=1e-6)
    assert hit["t_hit"] == pytest.approx(10 - math.sqrt(0.5), rel=1e-6)


def test_the_response_ends_just_beyond_three_sigma():
    assert ray(origin=(3.0, 0, -10))["response"] == pytest.approx(math.exp(-4.5), rel=1e-6)
    beyond = ray(origin=(3.0001, 0, -10))
    assert (beyond["response"], beyond["transmittance"]) == (0.0, 1.0)
    assert beyond["t_hit"] == beyond["t_star"] == 10.0


@pytest.mark.parametrize(
    "changes, message",
    [
        (dict(direction=(0, 0, 0)), "direction and rotation must be finite and non-zero"),
        (dict(rotation=(0, 0, 0, 0)), "direction and rotation must be finite and non-zero"),
        (dict(direction=(0, math.inf, 1)), "direction and rotation must be finite and non-zero"),
        (dict(scale=(1, 0, 1)), "scale must be finite and > 0"),
        (dict(scale=(1, 1, -1)), "scale must be finite and > 0"),
        (dict(scale=(math.nan, 1, 1)), "scale must be finite and > 0"),
    ],
)
def test_refusals(changes, message):
    with pytest.raises(ValueError) as raised:
        ray(**changes)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "changes, error",
    [(dict(origin=(0, 0)), ValueError), (dict(rotation=(1, 0, 0)), ValueError), (dict(opacity="x"), TypeError),
     (dict(center=5), TypeError)],
)
def test_argument_conversion(changes, error):
    with pytest.raises(error):
        ray(**changes)
    with pytest.raises(TypeError):
        q.splat_ray_gaussian(*CENTRED.values(), 0.0)  # tmin is keyword-only


def reference(o, d, c, s, r, alpha, tmin, tmax):
    d = d / np.linalg.norm(d)
    w, x, y, z = r / np.linalg.norm(r)
    rot = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                    [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                    [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])
    m = rot @ np.diag(1 / s ** 2) @ rot.T
    delta = o - c
    a = d @ m @ d
    t_star = -(delta @ m @ d) / a
    p = delta + t_star * d
    g = p @ m @ p
    if g > 9:
        return g, 0.0
    phi = lambda v: 0.5 * (1 + math.erf(max(-8, min(8, v)) / math.sqrt(2)))
    root = math.sqrt(a)
    return g, (phi((tmax - t_star) * root) - phi((tmin - t_star) * root)) * math.exp(-0.5 * g) * alpha


def test_random_rays_agree_with_a_double_precision_reference():
    rng = np.random.default_rng(11)
    compared = 0
    for _ in range(10_000):
        f = lambda *shape: rng.uniform(-1, 1, shape).astype(F32).astype(np.float64)
        c = f(3) * 2
        o = c + f(3) * 6
        d = f(3)
        s = (rng.uniform(0.3, 3, 3).astype(F32)).astype(np.float64)
        r = f(4)
        alpha = float(F32(rng.uniform(0, 1)))
        tmin, tmax = float(F32(rng.uniform(-2, 4))), float(F32(rng.uniform(4, 12)))
        if np.linalg.norm(d) < 0.1 or np.linalg.norm(r) < 0.1:
            continue
        g, expected = reference(o, d, c, s, r, alpha, tmin, tmax)
        if abs(g - 9) < 1e-3:  # f32 and f64 may fall on either side of the cut
            continue
        got = q.splat_ray_gaussian(tuple(o), tuple(d), tuple(c), tuple(s), tuple(r), alpha, tmin=tmin, tmax=tmax)
        assert abs(got["response"] - expected) <= 1.5e-7 + 4e-7, (o, d, c, s, r, got, expected)
        compared += 1
    assert compared > 9_000
