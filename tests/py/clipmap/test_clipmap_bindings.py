"""ClipmapConfig, ClipmapMesh, clipmap_generate_py and calculate_triangle_reduction_py."""

import inspect
import math

import numpy as np
import pytest

import _quarvex
from _quarvex import ClipmapConfig, ClipmapMesh, calculate_triangle_reduction_py, clipmap_generate_py

SIGNATURE = "(ring_count=4, ring_resolution=64, center_resolution=None, skirt_depth=10.0, morph_range=0.3)"


def test_documentation_and_signatures():
    assert ClipmapConfig.__doc__ == "Python-exposed clipmap configuration."
    assert ClipmapConfig.__text_signature__ == SIGNATURE
    assert str(inspect.signature(ClipmapConfig)) == SIGNATURE
    assert ClipmapMesh.__doc__ == "Python-exposed clipmap mesh result."
    assert clipmap_generate_py.__text_signature__ == "(config, center, terrain_extent)"
    assert clipmap_generate_py.__doc__ == "Generate a clipmap mesh from configuration."
    assert calculate_triangle_reduction_py.__text_signature__ == "(full_res_triangles, clipmap_triangles)"
    assert calculate_triangle_reduction_py.__doc__ == "Calculate triangle reduction percentage."
    assert ClipmapMesh.positions.__doc__ == "Get vertex positions as numpy array (N, 2)."
    assert ClipmapMesh.uvs.__doc__ == "Get UV coordinates as numpy array (N, 2)."
    assert ClipmapMesh.morph_data.__doc__ == "Get morph data as numpy array (N, 2): [morph_weight, ring_index]."
    assert ClipmapMesh.indices.__doc__ == "Get indices as numpy array (M,)."
    with pytest.raises(TypeError):
        ClipmapMesh()


def test_config_defaults_and_repr():
    config = ClipmapConfig()
    assert (config.ring_count, config.ring_resolution, config.center_resolution) == (4, 64, 64)
    assert config.skirt_depth == 10.0
    assert config.morph_range == pytest.approx(0.3)
    assert repr(config) == "ClipmapConfig(ring_count=4, ring_resolution=64, skirt_depth=10.0, morph_range=0.30)"
    assert ClipmapConfig(ring_resolution=32).center_resolution == 32
    assert ClipmapConfig(ring_resolution=32, center_resolution=16).center_resolution == 16
    assert ClipmapConfig(morph_range=2.5).morph_range == 1.0
    assert ClipmapConfig(morph_range=-1.0).morph_range == 0.0
    # The ring count is checked only when a mesh is generated.
    assert ClipmapConfig(ring_count=40).ring_count == 40
    assert repr(ClipmapConfig(2, 8, None, 2.26, 0.126)) == \
        "ClipmapConfig(ring_count=2, ring_resolution=8, skirt_depth=2.3, morph_range=0.13)"
    with pytest.raises(AttributeError):
        config.ring_count = 3


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"center_resolution": 0}, ValueError, "ring_resolution and center_resolution must be positive"),
    ({"ring_resolution": 0}, ValueError, "ring_resolution and center_resolution must be positive"),
    ({"skirt_depth": math.inf}, ValueError, "skirt_depth and morph_range must be finite"),
    ({"morph_range": math.nan}, ValueError, "skirt_depth and morph_range must be finite"),
    ({"skirt_depth": 1e300}, ValueError, "skirt_depth and morph_range must be finite"),
    ({"ring_count": -1}, OverflowError, "ring_count"),
    ({"ring_resolution": 2 ** 32}, OverflowError, "ring_resolution"),
    ({"ring_count": 2.0}, TypeError, "ring_count"),
    ({"skirt_depth": "deep"}, TypeError, "skirt_depth"),
])
def test_config_refusals(kwargs, exc, message):
    with pytest.raises(exc, match=message):
        ClipmapConfig(**kwargs)


def test_ring_count_zero_is_the_centre_block():
    mesh = clipmap_generate_py(ClipmapConfig(ring_count=0), (0.0, 0.0), 1000.0)
    assert mesh.vertex_count == 65 * 65 == 4225
    assert mesh.triangle_count == 64 * 64 * 2 == 8192
    assert mesh.index_count == 3 * 8192
    assert mesh.rings_count == 0
    assert mesh.triangle_reduction_percent == 0.0
    assert repr(mesh) == "ClipmapMesh(vertices=4225, triangles=8192, reduction=0.0%)"

    positions = mesh.positions()
    assert positions.shape == (4225, 2) and positions.dtype == np.float32
    # The centre block spans one eighth of the 1000-unit terrain.
    assert positions.min() == -62.5 and positions.max() == 62.5
    uvs = mesh.uvs()
    assert uvs.shape == (4225, 2) and uvs.dtype == np.float32
    np.testing.assert_allclose(uvs, (positions + 500.0) / 1000.0, rtol=0, atol=1e-7)
    morph = mesh.morph_data()
    assert morph.shape == (4225, 2) and not morph.any()
    indices = mesh.indices()
    assert indices.shape == (24576,) and indices.dtype == np.uint32
    assert indices.max() == 4224
    # The first cell comes first, its corners numbered in the order its two
    # triangles first use them (the list is laid out for the vertex cache).
    assert list(indices[:6]) == [0, 1, 2, 1, 3, 2]
    step = 125.0 / 64
    np.testing.assert_array_equal(
        positions[:4], [[-62.5, -62.5], [-62.5 + step, -62.5], [-62.5, -62.5 + step], [-62.5 + step, -62.5 + step]])


def test_default_mesh_rings_morph_and_reduction():
    mesh = clipmap_generate_py(ClipmapConfig(), (0.0, 0.0), 1000.0)
    assert mesh.rings_count == 4
    morph = mesh.morph_data()
    rings = morph[:, 1]
    assert set(np.unique(rings)) == {0.0, 1.0, 2.0, 3.0}
    weights = morph[:, 0]
    assert set(np.unique(weights[weights < 0])) == {-1.0}, "skirt vertices carry -1"
    assert weights.max() == 1.0
    # Ring 3 reaches 62.5 + 125 * 15 = 1937.5 from the centre.
    assert np.abs(mesh.positions()).max() == 1937.5
    # Full resolution: W = 64 + 2 * 64 * 15 = 1984 cells across, 2 W^2 triangles.
    full = 2 * 1984 * 1984
    expected = max((full - mesh.triangle_count) / full * 100.0, 0.0)
    assert mesh.triangle_reduction_percent == pytest.approx(expected, abs=1e-4)
    assert repr(mesh) == f"ClipmapMesh(vertices={mesh.vertex_count}, triangles={mesh.triangle_count}, " \
                         f"reduction={expected:.1f}%)"
    assert mesh.indices().max() < mesh.vertex_count


def test_arrays_are_copies():
    mesh = clipmap_generate_py(ClipmapConfig(ring_count=1, ring_resolution=4), (0.0, 0.0), 100.0)
    first = mesh.positions()
    first[:] = 7.0
    assert not np.array_equal(mesh.positions(), first)
    indices = mesh.indices()
    indices[:] = 0
    assert mesh.indices().max() > 0


def test_offset_centre_moves_positions_not_texture_mapping():
    mesh = clipmap_generate_py(ClipmapConfig(ring_count=0, ring_resolution=8), (100.0, -50.0), 1000.0)
    positions = mesh.positions()
    assert tuple(positions[0]) == (37.5, -112.5)
    np.testing.assert_allclose(mesh.uvs()[0], [0.5375, 0.3875], rtol=0, atol=1e-7)


@pytest.mark.parametrize("config, center, extent, message", [
    (ClipmapConfig(ring_count=40), (0.0, 0.0), 100.0,
     "clipmap generation failed: clipmap ring count exceeds the checked LOD shift range"),
    (ClipmapConfig(ring_count=0, ring_resolution=64, center_resolution=65535), (0.0, 0.0), 100.0,
     "clipmap generation failed: clipmap configuration exceeds the u32 mesh address space"),
    # Within u32 indices but about 150 GB of vertices: refused, not allocated.
    (ClipmapConfig(ring_count=0, ring_resolution=64, center_resolution=65534), (0.0, 0.0), 100.0,
     "clipmap generation failed: clipmap configuration needs up to 4294836225 vertices, over the limit of 16777216"),
    (ClipmapConfig(), (math.nan, 0.0), 100.0, "clipmap center must be finite"),
    (ClipmapConfig(), (0.0, math.inf), 100.0, "clipmap center must be finite"),
    (ClipmapConfig(), (math.nan, 0.0), -1.0, "clipmap center must be finite"),
    (ClipmapConfig(), (0.0, 0.0), 0.0, "terrain_extent must be finite and positive"),
    (ClipmapConfig(), (0.0, 0.0), math.inf, "terrain_extent must be finite and positive"),
    (ClipmapConfig(), (0.0, 0.0), math.nan, "terrain_extent must be finite and positive"),
    # Finite as a double, infinite once narrowed: refused by the generator.
    (ClipmapConfig(), (0.0, 0.0), 1e300,
     "clipmap generation failed: clipmap terrain extent must be finite and positive"),
])
def test_generation_refusals(config, center, extent, message):
    with pytest.raises(ValueError) as raised:
        clipmap_generate_py(config, center, extent)
    assert str(raised.value) == message


def test_generation_argument_types():
    with pytest.raises(TypeError, match="config"):
        clipmap_generate_py("config", (0.0, 0.0), 100.0)
    with pytest.raises(TypeError, match="center"):
        clipmap_generate_py(ClipmapConfig(), [0.0, 0.0], 100.0)
    with pytest.raises(ValueError):
        clipmap_generate_py(ClipmapConfig(), (0.0, 0.0, 0.0), 100.0)
    with pytest.raises(TypeError, match="terrain_extent"):
        clipmap_generate_py(ClipmapConfig(), (0.0, 0.0), "far")


@pytest.mark.parametrize("full, clipmap, expected", [(0, 5, 0.0), (100, 25, 75.0), (10, 20, 0.0), (3, 1, 200.0 / 3)])
def test_triangle_reduction(full, clipmap, expected):
    result = calculate_triangle_reduction_py(full, clipmap)
    assert isinstance(result, float)
    assert result == pytest.approx(expected, rel=1e-6)


def test_triangle_reduction_refusals():
    with pytest.raises(OverflowError):
        calculate_triangle_reduction_py(-1, 0)
    with pytest.raises(OverflowError):
        calculate_triangle_reduction_py(1, 2 ** 32)
    with pytest.raises(TypeError, match="full_res_triangles"):
        calculate_triangle_reduction_py(1.5, 0)


def test_registered_names():
    for name in ("ClipmapConfig", "ClipmapMesh", "clipmap_generate_py", "calculate_triangle_reduction_py"):
        assert hasattr(_quarvex, name)
