"""Scene: the screen-space reflection and global illumination settings, and
the host post effects (ambient fill, mirror blend, bloom) they and the bloom
settings drive over the read-back frame."""
import numpy as np
import pytest
from PIL import Image

import _quarvex as q

from scene_pictures import look_down, step_field
from scene_views import save

F = np.float32


def step_scene():
    """The two-level field seen from straight above: the left half at the
    dark end of the ramp, the right half at its bright yellow end."""
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(step_field())
    look_down(s)
    return s


# Host models of the three effects, in 32-bit floats --------------------------


def to_bytes(v):
    return np.trunc(np.clip(np.clip(v, F(0), F(1)) * F(255), F(0), F(255))).astype(int)


def ambient_fill(img, ray_steps, ray_radius, intensity, ibl_fallback):
    c = img[..., :3].astype(F) / F(255)
    a = np.clip(F(intensity) * F(0.125), 0, 1)
    s = min(F(1), max(F(0.2), F(ray_steps) / F(96)))
    r = min(F(1), max(F(0.1), F(ray_radius) * F(0.0625)))
    L = F(F(F(a * F(0.24)) * s) * r)
    m = np.clip(F(ibl_fallback), 0, 1)
    k = np.array([F(1) - F(0.15) * m, F(1), F(0.9) + F(0.1) * m], F)
    lift = (F(1) - (c[..., 0] + c[..., 1] + c[..., 2]) / F(3)) * L
    out = img.copy()
    out[..., :3] = to_bytes(c + k * lift[..., None])
    return out


def mirror_blend(img, intensity, roughness_fade, edge_fade):
    c = img[..., :3].astype(F) / F(255)
    h = img.shape[0]
    i = np.clip(F(intensity) * F(0.125), 0, 1) * F(0.45)
    p = F(1) + F(2) * np.clip(F(edge_fade), 0, 1)
    f = F(1) - F(0.5) * np.clip(F(roughness_fade), 0, 1)
    d = F(h - 1 if h > 1 else 1)
    out = img.copy()
    for y in range(h):
        u = F(np.power(F(y) / d, p)) * i * f
        if u <= 0:
            continue
        m, o = c[h - 1 - y], c[y]
        v = m * u * np.array([0.85, 0.9, 1.0], F) + o * (F(1) - u)
        out[y, :, :3] = to_bytes(v)
    return out


def bloom(img, threshold, softness, strength, radius):
    c = img[..., :3].astype(F) / F(255)
    h, w = img.shape[:2]
    t = max(F(threshold), F(0))
    s = np.clip(F(softness), 0, 1)
    knee = max(t * s, F(1e-5))
    lum = F(0.2126) * c[..., 0] + F(0.7152) * c[..., 1] + F(0.0722) * c[..., 2]
    wgt = np.clip((lum - t + knee) / (F(2) * knee), 0, 1) ** 2
    wgt = np.where(lum >= t + knee, F(1), np.where(lum < t - knee, F(0), wgt))
    bright = c * wgt[..., None]
    rb = int(min(6, max(1, np.floor(abs(radius) + 0.5))))
    taps = np.array([1.0 / (abs(k) + 1) for k in range(-rb, rb + 1)], F)
    taps /= taps.sum()
    hb = sum(taps[k + rb] * bright[:, np.clip(np.arange(w) + k, 0, w - 1)] for k in range(-rb, rb + 1))
    vb = sum(taps[k + rb] * hb[np.clip(np.arange(h) + k, 0, h - 1)] for k in range(-rb, rb + 1))
    kk = min(F(4), max(F(0), F(strength))) * (F(0.2) + F(0.8) * s)
    out = img.copy()
    out[..., :3] = to_bytes(c + vb * kk)
    return out, rb


# Settings --------------------------------------------------------------------


def test_new_scene_reports_the_construction_settings_with_every_family_off():
    s = q.Scene(8, 8, 2)
    assert list(s.get_ssr_settings().items()) == [
        ("max_steps", 48), ("max_distance", 50.0), ("thickness", 0.5), ("stride", 1.0), ("intensity", 1.0),
        ("roughness_fade", 0.800000011920929), ("edge_fade", 0.10000000149011612), ("temporal_alpha", 0.0)]
    assert list(s.get_ssgi_settings().items()) == [
        ("ray_steps", 24), ("ray_radius", 5.0), ("ray_thickness", 0.5), ("intensity", 1.0),
        ("temporal_alpha", 0.0), ("use_half_res", True), ("ibl_fallback", 0.30000001192092896)]
    assert list(s.get_bloom_settings().items()) == [
        ("enabled", False), ("threshold", 1.5), ("softness", 0.5), ("strength", 0.30000001192092896),
        ("radius", 1.0)]
    assert (s.is_ssr_enabled(), s.is_ssgi_enabled(), s.is_bloom_enabled()) == (False, False, False)
    assert s.get_stats()["passes_enabled"] == ["terrain"]


@pytest.mark.parametrize("kwargs, message", [
    ({"max_steps": 256, "max_distance": 1000.0, "intensity": 0.0}, None),
    ({"max_steps": 1, "intensity": 10.0}, None),
    ({"max_steps": 257}, "max_steps must be in [1, 256]"),
    ({"max_steps": 0}, "max_steps must be in [1, 256]"),
    ({"max_distance": 1000.5}, "max_distance must be in (0, 1000]"),
    ({"max_distance": 0.0}, "max_distance must be in (0, 1000]"),
    ({"intensity": 10.5}, "intensity must be in [0, 10]"),
    ({"max_steps": 300, "intensity": -1.0}, "max_steps must be in [1, 256]"),
])
def test_ssr_settings_are_checked_in_order_and_stored_whole(kwargs, message):
    s = q.Scene(8, 8, 2)
    before = s.get_ssr_settings()
    given = q.SSRSettings(**kwargs, thickness=0.25, temporal_alpha=0.5)
    if message is None:
        assert s.set_ssr_settings(given) is None
        got = s.get_ssr_settings()
        for key, value in kwargs.items():
            assert got[key] == value
        assert (got["thickness"], got["temporal_alpha"]) == (0.25, 0.5)
    else:
        with pytest.raises(ValueError) as caught:
            s.set_ssr_settings(given)
        assert str(caught.value) == message
        assert s.get_ssr_settings() == before
    assert s.is_ssr_enabled() is False


@pytest.mark.parametrize("kwargs, message", [
    ({"ray_steps": 128, "ray_radius": 1000.0}, None),
    ({"ray_steps": 129}, "ray_steps must be in [1, 128]"),
    ({"ray_radius": 0.0}, "ray_radius must be in (0, 1000]"),
    ({"intensity": -0.5}, "intensity must be in [0, 10]"),
])
def test_ssgi_settings_are_checked_in_order_and_stored_whole(kwargs, message):
    s = q.Scene(8, 8, 2)
    before = s.get_ssgi_settings()
    given = q.SSGISettings(**kwargs, use_half_res=False)
    if message is None:
        s.set_ssgi_settings(given)
        got = s.get_ssgi_settings()
        assert all(got[k] == v for k, v in kwargs.items()) and got["use_half_res"] is False
    else:
        with pytest.raises(ValueError) as caught:
            s.set_ssgi_settings(given)
        assert str(caught.value) == message
        assert s.get_ssgi_settings() == before


def test_settings_of_the_other_family_are_refused_by_name():
    s = q.Scene(8, 8, 2)
    with pytest.raises(TypeError, match="settings"):
        s.set_ssr_settings(q.SSGISettings())
    with pytest.raises(TypeError, match="settings"):
        s.set_ssgi_settings(q.SSRSettings())
    assert s.get_ssr_settings()["max_steps"] == 48 and s.get_ssgi_settings()["ray_steps"] == 24


def test_switches_keep_the_settings():
    s = q.Scene(8, 8, 2)
    s.set_ssr_settings(q.SSRSettings(intensity=3.0))
    s.enable_ssr()
    s.enable_ssgi()
    s.disable_ssr()
    assert (s.is_ssr_enabled(), s.is_ssgi_enabled()) == (False, True)
    assert s.get_ssr_settings()["intensity"] == 3.0
    s.set_bloom_settings(strength=1.0)
    s.enable_bloom()
    assert s.is_bloom_enabled() and s.get_bloom_settings()["enabled"] is True
    s.disable_bloom()
    s.enable_bloom()
    assert s.get_bloom_settings()["strength"] == 1.0


@pytest.mark.parametrize("kwargs, message, stored", [
    ({"threshold": -0.1}, "threshold must be >= 0", {}),
    ({"softness": 2.0}, "softness must be in [0, 1]", {}),
    ({"threshold": 2.0, "softness": 2.0}, "softness must be in [0, 1]", {"threshold": 2.0}),
    ({"threshold": 0.5, "strength": 0.25, "radius": 0.0}, "radius must be > 0",
     {"threshold": 0.5, "strength": 0.25}),
    ({"threshold": -1.0, "radius": 4.0}, "threshold must be >= 0", {}),
    ({"strength": -1.0}, "strength must be >= 0", {}),
    ({"radius": 0.0}, "radius must be > 0", {}),
    ({"threshold": float("nan")}, "threshold must be >= 0", {}),
])
def test_a_refused_bloom_setting_keeps_the_values_before_it(kwargs, message, stored):
    # Values are checked and stored one by one in argument order: a valid
    # threshold next to an invalid softness is kept, a radius after a refused
    # threshold is not.
    s = q.Scene(8, 8, 2)
    expected = {**s.get_bloom_settings(), **stored}
    with pytest.raises(ValueError) as caught:
        s.set_bloom_settings(**kwargs)
    assert str(caught.value) == message
    assert s.get_bloom_settings() == expected


def test_bloom_settings_change_only_what_is_given():
    s = q.Scene(8, 8, 2)
    assert s.set_bloom_settings() is None
    s.set_bloom_settings(threshold=2, radius=None)
    s.set_bloom_settings(radius=2.5)
    assert s.get_bloom_settings() == {"enabled": False, "threshold": 2.0, "softness": 0.5,
                                      "strength": 0.30000001192092896, "radius": 2.5}
    with pytest.raises(TypeError, match="strength"):
        s.set_bloom_settings(strength="lots")


# The effects on the frame -------------------------------------------------------


def test_with_every_family_off_the_frame_is_as_rendered():
    s = step_scene()
    plain = s.render_rgba()
    s.enable_ssr()
    s.disable_ssr()
    s.set_ssgi_settings(q.SSGISettings(intensity=8.0))
    assert np.array_equal(s.render_rgba(), plain)


def test_ambient_fill_lifts_dark_pixels_by_the_predicted_amount():
    # The near-black clear (5, 5, 8) gains lift = (1 - 18/765) * 0.24 =
    # 0.2344 in red and green and 0.9 of it in blue: (64, 64, 61); the
    # lighter plateaus gain less, every pixel as the host model says within
    # a byte.
    s = step_scene()
    plain = s.render_rgba().astype(int)
    s.set_ssgi_settings(q.SSGISettings(ray_steps=96, ray_radius=16.0, intensity=8.0, ibl_fallback=0.0))
    s.enable_ssgi()
    lifted = s.render_rgba().astype(int)
    save("ambient_fill", lifted)
    want = ambient_fill(plain, 96, 16.0, 8.0, 0.0)
    assert np.abs(lifted - want).max() <= 1
    assert tuple(lifted[0, 0]) == tuple(want[0, 0]) == (64, 64, 61, 255)
    assert np.array_equal(lifted[..., 3], plain[..., 3])


def test_mirror_blend_fades_the_flipped_frame_into_the_lower_rows():
    # Only the far right quadrant (z < 0, image top) is raised: the lower
    # rows of the image show the low plateau, and their mirrored rows the
    # high one. The blend weight grows with the row, U = 0.225 * y / 63 with
    # intensity 8, roughness 1 and edge fade 0 (p = 1), so the near right
    # quadrant turns towards the far one's colour most at the bottom.
    s = step_scene()
    h = np.full((8, 8), -0.5, np.float32)
    h[:4, 4:] = 0.5
    s.set_height_from_r32f(h)
    plain = s.render_rgba().astype(int)
    s.set_ssr_settings(q.SSRSettings(intensity=8.0, roughness_fade=1.0, edge_fade=0.0))
    s.enable_ssr()
    blended = s.render_rgba().astype(int)
    save("mirror_blend", blended)
    want = mirror_blend(plain, 8.0, 1.0, 0.0)
    assert np.abs(blended - want).max() <= 1
    assert np.array_equal(blended[0], plain[0])
    assert np.array_equal(blended[..., 3], plain[..., 3])
    # Column 60 at row 44 is the low plateau; its mirrored row 19 the high one.
    low, high = plain[44, 60, :3], plain[19, 60, :3]
    assert high[1] > low[1] + 40
    u = 0.225 * 44 / 63
    mixed = high * u * np.array([0.85, 0.9, 1.0]) + low * (1 - u)
    assert np.abs(blended[44, 60, :3] - mixed).max() <= 1.01
    assert blended[44, 60, 1] > low[1] + 5


@pytest.mark.parametrize("radius, reach", [(0.3, 1), (2.5, 3), (100.0, 6)])
def test_bloom_glows_around_the_bright_plateau_and_nowhere_else(tmp_path, radius, reach):
    # Threshold 0.4 with a narrow knee: only the high plateau (luminance
    # about 0.5) feeds the glow; the low plateau (about 0.27) and the
    # background stay below 0.36. The glow spreads Rb pixels from the plateau's edge, so
    # pixels farther than Rb from every bright pixel keep their bytes, and
    # those just outside the edge brighten.
    s = step_scene()
    plain = s.render_rgba().astype(int)
    s.enable_bloom()
    s.set_bloom_settings(threshold=0.4, softness=0.1, strength=2.0, radius=radius)
    path = tmp_path / "bloom.png"
    s.render_png(str(path))
    glow = np.asarray(Image.open(path)).astype(int)
    save(f"bloom_r{radius}", glow)
    want, rb = bloom(plain, 0.4, 0.1, 2.0, radius)
    assert rb == reach
    assert np.abs(glow - want).max() <= 1

    lum = (0.2126 * plain[..., 0] + 0.7152 * plain[..., 1] + 0.0722 * plain[..., 2]) / 255
    bright = lum > 0.44
    assert bright.sum() > 200 and not ((lum > 0.36) & ~bright).any()
    ys, xs = np.nonzero(bright)
    left, right, top, bottom = xs.min(), xs.max(), ys.min(), ys.max()
    row = (top + bottom) // 2
    # Just outside the plateau's right edge the background glows; beyond
    # the reach it is untouched.
    assert glow[row, right + 1, :3].sum() > plain[row, right + 1, :3].sum() + 20
    assert np.array_equal(glow[row, right + reach + 1:], plain[row, right + reach + 1:])
    assert np.array_equal(glow[:max(top - reach, 0)], plain[:max(top - reach, 0)])
    # The dark plateau, left of the bright one, glows only within reach.
    far_dark = left - reach - 1
    assert lum[row, far_dark] < 0.36 and np.array_equal(glow[row, :far_dark + 1], plain[row, :far_dark + 1])
    assert glow[row, left - 1, :3].sum() > plain[row, left - 1, :3].sum()
