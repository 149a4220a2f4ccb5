"""What a terrain frame records about itself: the GPU timing scopes that its
certificate lists as passes, and the fallbacks it records as degradations
when the settings ask for a path this frame cannot take."""
from types import SimpleNamespace

import numpy as np
import pytest

import _quarvex
import quarvex as qv
from quarvex.diagnostics import render_certificate

from terrain_view import neutral_environment, oblique_view

SIZE = (32, 24)


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def mound(n=32):
    x = np.linspace(-1.0, 1.0, n, dtype=np.float32)
    return np.maximum(0.0, 0.3 - (x[None, :] ** 2 + x[:, None] ** 2) * 0.3).astype(np.float32)


def settings(shadows=False, sky=False, **changes):
    s = oblique_view(SIZE, 1.0, 0.3, shadows=shadows, sky=sky)
    for name, value in changes.items():
        setattr(s, name, value)
    return s


def certified_passes(renderer, inputs, s, aov=False):
    materials, environment = inputs
    method = renderer.render_with_aov if aov else renderer.render_terrain_pbr_pom
    method(materials, environment, qv.TerrainRenderParams(s), mound(), certificate=True)
    return render_certificate().report["passes"]


def scopes(shadow=True, background=False):
    """The timing scopes of a drawn frame, in frame order, with their draw counts
    (the main pass draws the mesh grid, then shades the pixels it covers)."""
    out = [("terrain.shadow", 0), ("terrain.material_vt", 0), ("terrain.height_ao", 0),
           ("terrain.sun_visibility", 0), ("terrain.sky", 0)]
    if background:
        out.append(("terrain.background", 1))
    return out + [("terrain.main", 2), ("terrain.resolve", 1)]


@pytest.mark.parametrize("shadows, sky, render_scale", [
    (False, False, 1.0),
    (False, True, 1.0),
    (False, False, 0.5),
    (True, True, 1.0),
])
def test_the_certificate_lists_every_scope_of_the_frame(renderer, inputs, shadows, sky, render_scale):
    passes = certified_passes(renderer, inputs, settings(shadows, sky, render_scale=render_scale))
    assert [(p["label"], p["draw_calls"]) for p in passes] == scopes(background=sky)
    # On a device with timestamp queries every scope carries its own time.
    if "timestamp_query" in _quarvex.capabilities()["granted"]:
        assert all(p["gpu_ms"] > 0.0 for p in passes), passes


def test_consecutive_frames_each_list_their_resolve(renderer, inputs):
    for _ in range(3):
        labels = [p["label"] for p in certified_passes(renderer, inputs, settings())]
        assert labels[-1] == "terrain.resolve" and labels.count("terrain.resolve") == 1


@pytest.mark.parametrize("shadows, sky", [(False, False), (True, True)])
def test_an_aov_frame_lists_the_scopes_of_a_one_shot_frame(renderer, inputs, shadows, sky):
    # The AOV frame runs the one-shot frame's passes: shadows, sky and all.
    passes = certified_passes(renderer, inputs, settings(shadows, sky), aov=True)
    assert [p["label"] for p in passes] == [label for label, _ in scopes(background=sky)]


VISIBILITY = ("rendering_fallback", "terrain_visibility_buffer",
              "requires single-sample clipmap geometry; using forward material shading")
TWO_PHASE = ("rendering_fallback", "terrain_hzb_two_phase",
             "requires single-sample clipmap geometry; using frustum-only indirect draws")


def frame_degradations(renderer, inputs, s):
    materials, environment = inputs
    _quarvex.clear_native_degradations()
    image = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), mound(),
                                            certificate=True).to_numpy()
    recorded = [(d["kind"], d["name"], d["consequence"]) for d in _quarvex.native_degradations()]
    certified = [(d["kind"], d["name"], d["consequence"]) for d in render_certificate().report["degradations"]]
    # Pipeline assembly may record fallbacks of its own on a new sample count.
    draw_paths = {VISIBILITY[1], TWO_PHASE[1]}
    fallbacks = [d for d in recorded if d[1] in draw_paths]
    assert [d for d in certified if d[1] in draw_paths] == fallbacks
    return fallbacks, image


@pytest.mark.parametrize("camera_mode, msaa, shading, culling, expected", [
    ("screen", 1, "visibility", "frustum", [VISIBILITY]),
    ("mesh:zup", 1, "visibility", "none", [VISIBILITY]),
    ("screen", 1, "forward", "hzb_two_phase", [TWO_PHASE]),
    ("mesh:zup", 4, "visibility", "hzb_two_phase", [TWO_PHASE, VISIBILITY]),
    ("mesh:zup", 4, "forward", "frustum", []),
    ("screen", 1, "forward", "none", []),
    # Clipmap frames draw what the GPU level-of-detail selection chose,
    # in two culling phases when asked; a single-sample one shades through the
    # visibility buffer, which shows the picture forward shading shows.
    ("clipmap:zup", 1, "visibility", "hzb_two_phase", []),
    ("clipmap:zup", 4, "visibility", "frustum", [VISIBILITY]),
    ("clipmap:zup", 1, "forward", "frustum", []),
])
def test_paths_this_frame_cannot_take_are_recorded_and_shaded_forward(renderer, inputs, camera_mode, msaa, shading,
                                                                      culling, expected):
    base = dict(camera_mode=camera_mode, msaa_samples=msaa)
    reference_fallbacks, reference = frame_degradations(renderer, inputs, settings(**base))
    assert reference_fallbacks == []
    fallbacks, image = frame_degradations(renderer, inputs, settings(**base, shading=shading, culling=culling))
    assert fallbacks == expected
    # The fallback is forward shading of the same terrain: the picture of
    # the default settings. A clipmap asked for two-phase culling is built of
    # culling cells whose variants the selection chooses cell by cell, so a
    # few of its pixels round one level apart.
    tolerance = 1 if camera_mode.startswith("clipmap") and culling == "hzb_two_phase" else 0
    assert np.abs(image.astype(int) - reference.astype(int)).max() <= tolerance
