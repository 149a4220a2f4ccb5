"""What the terrain renderers record of the values they bind against the
proof contracts of their shaders: after one render the runtime summary holds
the frame's observation, and every check that bounds a value the contract
names allows exactly the range the contract declares for it, so the runtime
checks and the proofs cannot drift apart. Both the terrain program and the
hybrid terrain tracer (on the one scene its contract describes) are held to
their contracts."""
from pathlib import Path

import numpy as np
import pytest

import _quarvex
import quarvex as qv

from terrain_view import neutral_environment, oblique_view

CONTRACTS = Path(__file__).resolve().parents[3] / "src/shader_check/contract/shaders/contracts"
CONTRACT = CONTRACTS / "terrain_pbr_pom.toml"
# The scene the hybrid tracer's contract describes: 8 x 8 pixels of a flat
# 4 x 4 DEM seen from (0, 3, 8) under a sun at azimuth 315 and elevation 45.
HYBRID_CONTRACT_SCENE = dict(
    spacing=(1.0, 1.0), albedo=(0.6, 0.6, 0.6), sun_azimuth_deg=315.0, sun_elevation_deg=45.0, sun_intensity=2.5,
    sun_color=(1.0, 0.97, 0.92), env_intensity=0.35, spp=1, max_frames=4, min_frames=2, turbidity=1.0,
    variance_threshold=1.0)
HYBRID_CAMERA = {"origin": (0.0, 3.0, 8.0), "look_at": (0.0, 0.0, 0.0), "up": (0.0, 1.0, 0.0), "fov_y": 45.0}


def contract_ranges(path, entry):
    """{input name: (min, max)} of one contract entry; a texture's or a
    buffer's range bounds its elements, which the renderers check as
    "<name>.samples"."""
    contract = _quarvex._shader_contract_parse(path.read_text(encoding="utf-8"))
    inputs = next(e for e in contract["entries"] if e["name"] == entry)["inputs"]
    ranges = {}
    for item in inputs:
        if "range" not in item:
            continue
        bounds = (item["range"]["min"], item["range"]["max"])
        ranges[item["name"] + (".samples" if item["kind"] in ("texture", "buffer") else "")] = bounds
    return ranges


def drift(observation, ranges):
    """The checks whose allowed range differs from the contract's, and how
    many were compared."""
    differing, compared = [], 0
    for check in observation["checked_bindings"]:
        if check["name"] not in ranges or "allowed_min" not in check:
            continue
        compared += 1
        allowed = (check["allowed_min"], check["allowed_max"])
        if allowed != ranges[check["name"]]:
            differing.append((check["name"], allowed, ranges[check["name"]]))
    return differing, compared


@pytest.fixture(scope="module")
def observation(renderer, sky_folder):
    heights = np.linspace(0.0, 0.3, 16 * 16, dtype=np.float32).reshape(16, 16)
    s = oblique_view((16, 12), 1.0, 0.3, shadows=False, sky=False)
    renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), neutral_environment(sky_folder),
                                    qv.TerrainRenderParams(s), heights)
    report = _quarvex._shader_runtime_asserts()
    assert report["observed_inputs"] is True
    found = [o for o in report["checked_entries"] if o["module"] == "terrain_pbr_pom"]
    assert len(found) == 1
    return report, found[0]


def test_the_frame_is_observed_against_the_terrain_contract(observation):
    report, o = observation
    assert report["status"] == "passed" and report["failures"] == []
    assert report["checked_scenes"] == len(report["checked_entries"])
    assert (o["contract"], o["entry_point"], o["pipeline"]) == (
        "shaders/contracts/terrain_pbr_pom.toml", "fs_main", "terrain_pbr_pom.pipeline")
    assert o["status"] == "passed"
    sun = next(c for c in o["checked_bindings"] if c["name"] == "u_terrain.sun_exposure")
    assert list(sun) == ["allowed_max", "allowed_min", "binding", "kind", "name", "observed_max", "observed_min",
                         "status"]
    assert sun["allowed_min"] <= sun["observed_min"] <= sun["observed_max"] <= sun["allowed_max"]
    width = next(c for c in o["checked_bindings"] if c["name"] == "height_tex.width")
    assert (width["kind"], width["length"]) == ("texture_dimension", 16)
    assert "observed_min" not in width and "allowed_min" not in width


def test_every_checked_range_is_the_contract_range(observation):
    _, o = observation
    differing, compared = drift(o, contract_ranges(CONTRACT, "fs_main"))
    assert differing == []
    assert compared >= 20  # the view, the sun, the shading and overlay rows, the heights


def test_the_hybrid_tracer_checks_the_ranges_of_its_contract():
    _quarvex.hybrid_render_terrain_reference(np.zeros((4, 4), np.float32), 8, 8, HYBRID_CAMERA,
                                             **HYBRID_CONTRACT_SCENE)
    report = _quarvex._shader_runtime_asserts()
    assert report["status"] == "passed"
    contracts = [o["contract"] for o in report["checked_entries"]]
    assert contracts == ["runtime-safety:hybrid-terrain", "shaders/contracts/hybrid_terrain_traversal.toml"]
    o = report["checked_entries"][1]
    assert (o["module"], o["entry_point"], o["scene"]) == ("hybrid_terrain_traversal", "main_terrain",
                                                           "hybrid-terrain-8x8-4f")
    differing, compared = drift(o, contract_ranges(CONTRACTS / "hybrid_terrain_traversal.toml", "main_terrain"))
    assert differing == []
    assert compared >= 24  # the frame, hybrid, lighting, terrain and curvature uniforms, heights, accumulation
