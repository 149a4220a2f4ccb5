"""The shader verifier's proof target table as the tests see it through
`_shader_proof_targets()`: one dict per row in verification order."""

import pytest

import _quarvex as q

DETERMINISM = ("determinism", "src/shaders/includes/determinism.wgsl", "shaders/contracts/determinism.toml", "lemma")
TERRAIN = "src/shaders/terrain/terrain_pbr_pom.wgsl"


@pytest.fixture(scope="module")
def targets():
    return q._shader_proof_targets()


def test_rows_and_fields(targets):
    assert len(targets) == 127
    assert all(list(t) == ["module", "path", "entry_point", "contract", "kind"] for t in targets)
    assert len({t["module"] for t in targets}) == 12
    assert len({t["path"] for t in targets}) == 10
    assert sum(t["kind"] == "entry" for t in targets) == 9
    helpers = [t["entry_point"] for t in targets[:115]]
    assert len(set(helpers)) == 115
    assert all((t["module"], t["path"], t["contract"], t["kind"]) == DETERMINISM for t in targets[:115])


@pytest.mark.parametrize("row, module, path, entry_point, contract, kind", [
    (1, *DETERMINISM[:2], "det_barrier", *DETERMINISM[2:]),
    (32, *DETERMINISM[:2], "det_seed", *DETERMINISM[2:]),
    (115, *DETERMINISM[:2], "det_mat4_mul_mat4", *DETERMINISM[2:]),
    (116, "tonemap_common", "src/shaders/includes/tonemap_common.wgsl", "tonemap_reinhard",
     "shaders/contracts/tonemap_common.toml", "lemma"),
    (117, "line_aa", "src/shaders/vector/line_aa.wgsl", "fs_main", "shaders/contracts/line_aa.toml", "entry"),
    (118, "polygon_fill", "src/shaders/vector/polygon_fill.wgsl", "fs_main", "shaders/contracts/polygon_fill.toml",
     "entry"),
    (119, "overlays", "src/shaders/overlay/overlays.wgsl", "fs_overlay", "shaders/contracts/overlays.toml", "entry"),
    (120, "water_surface", "src/shaders/water_surface/water_surface.wgsl", "fs_main",
     "shaders/contracts/water_surface.toml", "entry"),
    (121, "hybrid_terrain_traversal", "src/shaders/hybrid/hybrid_terrain_traversal.wgsl", "main_terrain",
     "shaders/contracts/hybrid_terrain_traversal.toml", "entry"),
    (122, "hybrid_terrain_traversal", "src/shaders/hybrid/hybrid_terrain_traversal.wgsl", "main_terrain_publish",
     "shaders/contracts/hybrid_terrain_traversal.toml", "entry"),
    (123, "gi_composite", "src/shaders/viewer/gi_composite.wgsl", "cs_gi_composite",
     "shaders/contracts/gi_composite.toml", "entry"),
    (124, "brdf_tile", "src/shaders/brdf_tile.wgsl", "fs_main", "shaders/contracts/brdf_tile.toml", "entry"),
    (125, "terrain_pbr_pom", TERRAIN, "fs_main", "shaders/contracts/terrain_pbr_pom.toml", "entry"),
    (126, "voduza_terrain_segment", TERRAIN, "voduza_terrain_segment_transmittance",
     "shaders/contracts/terrain_pbr_pom.toml", "lemma"),
    (127, "voduza_terrain_apply", TERRAIN, "voduza_terrain_apply_segment", "shaders/contracts/terrain_pbr_pom.toml",
     "lemma"),
])
def test_row(targets, row, module, path, entry_point, contract, kind):
    assert targets[row - 1] == {"module": module, "path": path, "entry_point": entry_point, "contract": contract,
                                "kind": kind}

