"""Scene: the spectral-atmosphere provenance record and the guard that
keeps both pixel entry points from drawing the legacy sky while it is set."""
import pytest

import _quarvex as q

GUARD = ("VODUZA is configured on Scene, but Scene has no spectral-atmosphere render consumer. Use "
         "TerrainRenderer with SkySettings(enabled=True, model='voduza'), or call Scene.clear_atmosphere() "
         "before rendering. The render was blocked instead of silently using the legacy RGB sky/fog path.")
UNCONFIGURED = {"configured": False, "active": False,
                "active_render_path": "TerrainRenderer with SkySettings(enabled=True, model='voduza')"}


def test_an_unconfigured_scene_reports_three_keys():
    assert q.Scene(8, 8, 2).get_atmosphere_settings() == UNCONFIGURED


def test_configured_provenance_reports_the_resolved_bank_and_is_reproducible():
    a, b = q.Scene(8, 8, 2), q.Scene(8, 8, 2)
    assert a.set_atmosphere() is None
    b.set_atmosphere(2, 300, 0.8)
    got = a.get_atmosphere_settings()
    assert list(got) == ["configured", "active", "active_render_path", "turbidity", "ozone_du", "mie_g",
                         "precomputed", "precomputed_turbidity_bracket", "lut_byte_size", "deterministic_sha256"]
    assert (got["configured"], got["active"], got["precomputed"]) == (True, False, True)
    assert (got["turbidity"], got["ozone_du"], got["mie_g"]) == (2.0, 300.0, 0.800000011920929)
    bracket = got["precomputed_turbidity_bracket"]
    assert isinstance(bracket, list) and len(bracket) == 2 and bracket[0] <= 2.0 <= bracket[1]
    assert got["lut_byte_size"] > 0
    digest = got["deterministic_sha256"]
    assert len(digest) == 64 and set(digest) <= set("0123456789abcdef")
    assert b.get_atmosphere_settings() == got


@pytest.mark.parametrize("kwargs", [{"ozone_du": 250}, {"mie_g": 0.7}])
def test_values_the_shipped_bank_cannot_serve_keep_the_previous_state(kwargs):
    s = q.Scene(8, 8, 2)
    for before in (UNCONFIGURED, None):
        if before is None:
            s.set_atmosphere()
            before = s.get_atmosphere_settings()
        with pytest.raises(RuntimeError) as caught:
            s.set_atmosphere(**kwargs)
        text = str(caught.value)
        assert text.startswith("Scene.set_atmosphere could not resolve the shipped VODUZA LUT bank: ")
        assert text.endswith("no nearby or legacy LUT was substituted.")
        assert s.get_atmosphere_settings() == before


def test_out_of_range_and_mistyped_values_are_refused_by_kind():
    s = q.Scene(8, 8, 2)
    with pytest.raises(ValueError):
        s.set_atmosphere(turbidity=-5.0)
    with pytest.raises(TypeError, match="ozone_du"):
        s.set_atmosphere(ozone_du="300")
    assert s.get_atmosphere_settings() == UNCONFIGURED


def test_both_render_methods_are_blocked_while_configured_and_write_nothing(tmp_path):
    s = q.Scene(16, 8, 2)
    s.set_atmosphere()
    path = tmp_path / "blocked.png"
    with pytest.raises(RuntimeError) as png:
        s.render_png(str(path))
    with pytest.raises(RuntimeError) as rgba:
        s.render_rgba()
    assert str(png.value) == str(rgba.value) == GUARD
    assert not path.exists()
    # Nothing ran: no frame time was recorded.
    assert s.get_stats()["frame_time_ms"] == 0.0
    assert s.clear_atmosphere() is None
    assert s.get_atmosphere_settings() == UNCONFIGURED
    assert s.render_rgba().shape == (8, 16, 4)
    s.clear_atmosphere()
