"""What a terrain frame records of the values it binds against the proof
contract of its shader: after one render the runtime summary holds the
frame's observation, and every check that bounds a value the contract names
allows exactly the range the contract declares for it, so the runtime checks
and the proofs cannot drift apart."""
from pathlib import Path

import numpy as np
import pytest

import _quarvex
import quarvex as qv

from terrain_view import neutral_environment, oblique_view

CONTRACT = Path(__file__).resolve().parents[3] / "src/shader_check/contract/shaders/contracts/terrain_pbr_pom.toml"


def contract_ranges(path, entry):
    """{input name: (min, max)} of one contract entry; a texture's range
    bounds its samples, which the renderers check as "<name>.samples"."""
    contract = _quarvex._shader_contract_parse(path.read_text(encoding="utf-8"))
    inputs = next(e for e in contract["entries"] if e["name"] == entry)["inputs"]
    ranges = {}
    for item in inputs:
        if "range" not in item:
            continue
        bounds = (item["range"]["min"], item["range"]["max"])
        ranges[item["name"] + (".samples" if item["kind"] == "texture" else "")] = bounds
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
