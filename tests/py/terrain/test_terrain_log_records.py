"""The terrain frame's log lines in Python's logging: each under the
"quarvex.*" logger of its target, at its level, with its exact text; records
a disabled logger would drop never reach Python; and a user's plain
`python -c` with logging.basicConfig sees them on standard error."""
import logging
import math
from types import SimpleNamespace

import numpy as np
import pytest

import quarvex as qv

from helpers import ROOT, run_python
from terrain_view import as_heightmap, neutral_environment, oblique_view
from timeouts import scaled_timeout

SIZE = (48, 32)
RULE = "\u2550" * 50


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.custom((0.6, 0.6, 0.6), 0.0, 0.9), neutral_environment(sky_folder)


_bowls = iter(range(1, 1000))


def fresh_bowl():
    """A 24 x 24 bowl not rendered before in this module, so the frame bakes
    its probes and computes its coarse AO again instead of reusing them."""
    y, x = np.mgrid[0:24, 0:24] / 23.0 - 0.5
    return as_heightmap((0.3 + 0.01 * next(_bowls)) * (x * x + y * y) * 4.0)


def water_on_the_first_rows():
    mask = np.zeros((24, 24), np.float32)
    mask[:6] = 1.0  # 144 of 576 texels
    return mask


def settings():
    s = oblique_view(SIZE, 1.0, 0.3, msaa_samples=2, shadows=False, sky=False)
    s.albedo_mode = "material"
    s.ao_weight = 0.5
    # 256 probes x 1024 rays: large enough for the bake to report progress.
    s.probes = SimpleNamespace(enabled=True, grid_dims=(16, 16), height_offset=0.05, ray_count=1024,
                               sky_color=(0.2, 0.5, 1.0), sky_intensity=4.0)
    return s


def render(renderer, inputs):
    materials, environment = inputs
    renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(settings()), fresh_bowl(),
                                    water_mask=water_on_the_first_rows())


def lines_of(caplog, logger):
    return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == logger]


def test_a_probe_frame_logs_its_lines_under_quarvex_loggers(renderer, inputs, caplog):
    caplog.set_level(logging.DEBUG)
    render(renderer, inputs)
    assert {r.name for r in caplog.records} >= {
        "quarvex.terrain.renderer.probes", "quarvex.terrain.ao", "quarvex.terrain.water", "quarvex.color.debug",
        "quarvex.util.memory_budget", "quarvex.terrain.renderer.draw", "quarvex.msaa.debug"}
    assert all(r.name.startswith("quarvex.") for r in caplog.records)

    # Progress of the bake: its size, then each further tenth of the probes.
    tenths = [math.ceil(k * 256 / 10) for k in range(1, 11)]  # 26, 52, 77, ... 256
    assert lines_of(caplog, "quarvex.terrain.renderer.probes") == (
        [("INFO", "irradiance probe bake: 256 probes, 262144 samples")]
        + [("INFO", f"irradiance probe bake: {done}/256 probes ({10 * k}%)") for k, done in enumerate(tenths, 1)])
    assert lines_of(caplog, "quarvex.terrain.ao") == [
        ("INFO", "P5: Computed coarse horizon AO from heightmap (24x24)")]
    assert lines_of(caplog, "quarvex.terrain.water") == [
        ("INFO", "Uploading water mask: 24x24, 144 water pixels (25.00%), distance_encoded=false")]
    assert lines_of(caplog, "quarvex.color.debug") == [("INFO", line) for line in [
        "\u2554" + RULE,
        "\u2551 Color Configuration Debug",
        "\u2560" + RULE,
        "\u2551 Domain: [0, 1000000]",
        "\u2551 Overlay Strength: 0",
        "\u2551 Colormap Strength: 0.5",
        "\u2551 Albedo Mode: material",
        "\u2551 Blend Mode: Replace",
        "\u2551 Debug Mode: 0",
        "\u2551 Gamma: 2.2",
        "\u2551 Roughness Mult: 1",
        "\u2551 Spec AA Enabled: 1",
        "\u2551 LUT texture bound: no",
        "\u255a" + RULE,
    ]]
    # The IBL's memory report, logged on every frame (the low tier of the
    # neutral environment; no "Other" line for a zero count). A renderer that
    # uploads this material set for the first time reports its textures just
    # before it, so the IBL block is found by its heading.
    budget = lines_of(caplog, "quarvex.util.memory_budget")
    ibl = [i for i, (_, text) in enumerate(budget) if text.endswith("(tier: IBL::Low)")]
    assert ibl, budget
    assert budget[ibl[0]:ibl[0] + 5] == [
        ("INFO", "Memory usage: 3.19 MiB / 512 MiB (tier: IBL::Low)"),
        ("INFO", "  Material textures: 0.00 MiB"),
        ("INFO", "  IBL irradiance:    0.19 MiB"),
        ("INFO", "  IBL specular:      1.00 MiB"),
        ("INFO", "  IBL BRDF LUT:      2.00 MiB"),
    ]
    # Two samples are not offered for an 8-bit target: the frame falls back
    # to four, warns, and shows the configuration it used.
    [(level, fallback)] = lines_of(caplog, "quarvex.terrain.renderer.draw")
    assert level == "WARNING"
    assert fallback.startswith("MSAA: requested 2 not supported for Rgba8") and fallback.endswith("; using 4")
    msaa = [text for _, text in lines_of(caplog, "quarvex.msaa.debug")]
    assert msaa[:3] == ["\u2554" + RULE, "\u2551 MSAA Configuration Debug", "\u2560" + RULE]
    assert "\u2551 Requested MSAA: 2" in msaa and "\u2551 Effective MSAA: 4" in msaa
    assert msaa[-1] == "\u255a" + RULE


def count_logger_calls(monkeypatch):
    """Every record the engine hands to Python, as (logger, level)."""
    calls = []
    original = logging.Logger.log

    def counting(self, level, msg, *args, **kwargs):
        if self.name.startswith("quarvex"):
            calls.append((self.name, level))
        return original(self, level, msg, *args, **kwargs)

    monkeypatch.setattr(logging.Logger, "log", counting)
    return calls


@pytest.mark.parametrize("levels, verbose_loggers", [
    ({"quarvex": logging.WARNING}, set()),
    # One child more verbose than the root: only its records come through.
    ({"quarvex": logging.WARNING, "quarvex.terrain.renderer.probes": logging.INFO},
     {"quarvex.terrain.renderer.probes"}),
    ({"quarvex": logging.ERROR, "quarvex.terrain.water": logging.DEBUG}, {"quarvex.terrain.water"}),
])
def test_records_of_disabled_loggers_never_reach_python(renderer, inputs, caplog, monkeypatch, levels,
                                                        verbose_loggers):
    for name, level in levels.items():
        caplog.set_level(level, logger=name)
    calls = count_logger_calls(monkeypatch)
    render(renderer, inputs)
    assert {name for name, level in calls if level < logging.WARNING} == verbose_loggers
    warnings = [name for name, level in calls if level >= logging.WARNING]
    expected_warnings = ["quarvex.terrain.renderer.draw"] if levels["quarvex"] <= logging.WARNING else []
    assert warnings == expected_warnings  # the MSAA fallback, when WARNING is on


def test_a_plain_python_with_basic_config_shows_the_lines_and_no_xdg_complaint():
    # A user's environment: no runtime folder, no EGL platform, no display.
    result = run_python(f"""
        import logging; logging.basicConfig(level=logging.DEBUG)
        import sys; sys.path.insert(0, {str(ROOT / "examples")!r})
        from types import SimpleNamespace
        import numpy as np
        import quarvex
        from terrain_view import as_heightmap, neutral_environment, oblique_view
        y, x = np.mgrid[0:24, 0:24] / 23.0 - 0.5
        s = oblique_view((32, 24), 1.0, 0.3, shadows=False, sky=False)
        s.probes = SimpleNamespace(enabled=True, grid_dims=(16, 16), height_offset=0.05, ray_count=1024,
                                   sky_color=(0.2, 0.5, 1.0), sky_intensity=4.0)
        renderer = quarvex.TerrainRenderer(quarvex.Session())
        renderer.render_terrain_pbr_pom(quarvex.MaterialSet.terrain_default(), neutral_environment(),
                                        quarvex.TerrainRenderParams(s), as_heightmap(0.3 * (x * x + y * y) * 4.0))
    """, env_overrides={name: None for name in ("XDG_RUNTIME_DIR", "EGL_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY",
                                                "NODEVICE_SELECT")}, timeout=scaled_timeout(600))
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert "INFO:quarvex.terrain.renderer.probes:irradiance probe bake: 256 probes, 262144 samples" in lines
    assert "INFO:quarvex.terrain.renderer.probes:irradiance probe bake: 256/256 probes (100%)" in lines
    assert "INFO:quarvex.util.memory_budget:Memory usage: 3.19 MiB / 512 MiB (tier: IBL::Low)" in lines
    assert not [line for line in lines if "XDG_RUNTIME_DIR" in line]
