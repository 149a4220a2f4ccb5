"""Scatter batches of the TerrainRenderer: the batch dictionaries with their
refusals, replacement and clearing, statistics and the memory report."""

import numpy as np
import pytest

import quarvex as qv


@pytest.fixture
def renderer(session_renderer):
    """The session's renderer, its batches cleared after every test."""
    yield session_renderer
    session_renderer.clear_scatter_batches()


def quad_mesh(lift=0.0):
    positions = np.array([[-0.5, lift, 0], [0.5, lift, 0], [0.5, lift + 1, 0], [-0.5, lift + 1, 0]], np.float32)
    return {"positions": positions, "indices": np.array([0, 1, 2, 0, 2, 3], np.uint32)}


def transforms(*xyz):
    rows = []
    for x, y, z in xyz:
        rows.append([1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1])
    return np.array(rows, np.float32).reshape(len(xyz), 16)


def batch(**overrides):
    b = {"transforms": transforms((1, 0, 1), (2, 0, 2)), "levels": [{"mesh": quad_mesh()}]}
    b.update(overrides)
    return b


ZERO_STATS = {
    "batch_count": 0, "rendered_batches": 0, "total_instances": 0, "visible_instances": 0,
    "culled_instances": 0, "lod_instance_counts": [], "hlod_cluster_draws": 0, "hlod_covered_instances": 0,
    "effective_draws": 0,
}


def test_batches_replace_each_other_and_report_their_buffers(renderer):
    renderer.set_scatter_batches([batch(name="grass", color=(0.1, 0.2, 0.3, 1.0), max_draw_distance=50)])
    assert renderer.get_scatter_stats() == ZERO_STATS
    assert list(renderer.get_scatter_stats()) == list(ZERO_STATS)
    report = renderer.get_scatter_memory_report()
    assert report == {
        "batch_count": 1, "level_count": 1, "total_instances": 2, "vertex_buffer_bytes": 96,
        "index_buffer_bytes": 24, "instance_buffer_bytes": 0, "hlod_cluster_count": 0, "hlod_buffer_bytes": 0,
        "total_buffer_bytes": 120,
    }
    assert list(report) == ["batch_count", "level_count", "total_instances", "vertex_buffer_bytes",
                            "index_buffer_bytes", "instance_buffer_bytes", "hlod_cluster_count",
                            "hlod_buffer_bytes", "total_buffer_bytes"]
    two_levels = batch(levels=[{"mesh": quad_mesh(), "max_distance": 10.0}, {"mesh": quad_mesh(), "max_distance": None}],
                       hlod={"hlod_distance": 5.0, "cluster_radius": 10.0, "simplify_ratio": 1.0})
    renderer.set_scatter_batches([two_levels, batch()])
    report = renderer.get_scatter_memory_report()
    assert (report["batch_count"], report["level_count"], report["hlod_cluster_count"]) == (2, 3, 1)
    assert report["hlod_buffer_bytes"] > 0
    assert report["total_buffer_bytes"] == sum(report[k] for k in (
        "vertex_buffer_bytes", "index_buffer_bytes", "instance_buffer_bytes", "hlod_buffer_bytes"))

    renderer.set_scatter_batches([])
    assert renderer.get_scatter_memory_report()["batch_count"] == 0
    renderer.set_scatter_batches([batch()])
    renderer.clear_scatter_batches()
    assert renderer.get_scatter_memory_report()["total_buffer_bytes"] == 0
    assert renderer.get_scatter_stats() == ZERO_STATS


@pytest.mark.parametrize("batches, message", [
    ((), "batches must be a list of dicts"),
    ([()], "scatter batch 0 must be a dict"),
    ([{"levels": []}], "batch 0 missing required 'transforms'"),
    ([batch(transforms=np.zeros((3, 12), np.float32))], "batch 0: transforms must have shape (N, 16)"),
    ([batch(transforms=np.zeros((4, 4, 4), np.float32))], "batch 0: transforms must have shape (N, 16)"),
    ([{"transforms": transforms((0, 0, 0))}], "batch 0 missing required 'levels'"),
    ([batch(levels=None)], "batch 0: 'levels' must be a list of dicts"),
    ([batch(levels=[{"mesh": quad_mesh()}, 3])], "batch 0 level 1 must be a dict"),
    ([batch(levels=[{}])], "batch 0 level 0 missing required 'mesh'"),
    ([batch(levels=[{"mesh": None}])], "batch 0 level 0: 'mesh' must be a dict"),
    ([batch(levels=[{"mesh": {"indices": np.zeros(3, np.uint32)}}])],
     "batch 0 level 0: invalid mesh: ValueError: mesh dict missing 'positions'"),
    ([batch(wind={"enabled": True, "speed": -1.0})], "batch 0: wind speed must be >= 0"),
    ([batch(), batch(wind=[])], "batch 1: 'wind' must be a dict"),
    ([batch(terrain_blend=3)], "batch 0: 'terrain_blend' must be a dict"),
    ([batch(terrain_contact="x")], "batch 0: 'terrain_contact' must be a dict"),
    ([batch(hlod={"hlod_distance": 1.0, "simplify_ratio": 0.5})],
     "batch 0: invalid 'hlod': RuntimeError: batch 0: 'hlod.cluster_radius' is required"),
    ([batch(hlod=[1])], "batch 0: invalid 'hlod': RuntimeError: batch 0: 'hlod' must be a dict"),
])
def test_refusals_name_the_batch_and_the_key(renderer, batches, message):
    with pytest.raises(RuntimeError) as raised:
        renderer.set_scatter_batches(batches)
    assert str(raised.value) == message


# Numbers go through the interpreter's float conversion (strings are not
# parsed), whose error the refusal quotes as "TypeError: ...".
@pytest.mark.parametrize("overrides, prefix, suffix", [
    ({"color": [1, 0, 0, 1]}, "batch 0: invalid 'color': ", None),
    ({"color": (1, 0, 0)}, "batch 0: invalid 'color': ", None),
    ({"name": 5}, "batch 0: invalid 'name': ", None),
    ({"max_draw_distance": "far"}, "batch 0: invalid 'max_draw_distance': ",
     "TypeError: must be real number, not str"),
    ({"terrain_blend": {"bury_depth": "deep"}}, "batch 0: invalid 'terrain_blend.bury_depth': ",
     "TypeError: must be real number, not str"),
    ({"terrain_contact": {"enabled": 1}}, "batch 0: invalid 'terrain_contact.enabled': ", None),
    ({"wind": {"enabled": 1}}, "batch 0 wind: invalid 'enabled': ", None),
    ({"wind": {"speed": []}}, "batch 0 wind: invalid 'speed': ", "TypeError: must be real number, not list"),
    ({"levels": [{"mesh": quad_mesh(), "max_distance": "x"}]}, "batch 0 level 0: invalid 'max_distance': ",
     "TypeError: must be real number, not str"),
    ({"transforms": None}, "batch 0: 'transforms' must be a float32 array: TypeError: ", None),
    ({"transforms": np.zeros((1, 16), np.float64)}, "batch 0: 'transforms' must be a float32 array: TypeError: ", None),
    ({"hlod": {"hlod_distance": 1.0, "cluster_radius": 2.0, "simplify_ratio": None}},
     "batch 0: invalid 'hlod': RuntimeError: batch 0: invalid 'hlod.simplify_ratio': ", None),
])
def test_conversion_refusals_quote_the_python_error(renderer, overrides, prefix, suffix):
    with pytest.raises(RuntimeError) as raised:
        renderer.set_scatter_batches([batch(**overrides)])
    text = str(raised.value)
    assert text.startswith(prefix), text
    assert len(text) > len(prefix)
    if suffix is not None:
        assert text == prefix + suffix


@pytest.mark.parametrize("overrides, message", [
    ({"transforms": np.zeros((0, 16), np.float32)}, "terrain scatter requires at least one transform"),
    ({"levels": []}, "terrain scatter requires at least one LOD level"),
    ({"levels": [{"mesh": quad_mesh(), "max_distance": 10.0}, {"mesh": quad_mesh(), "max_distance": 10.0}]},
     "terrain scatter LOD max_distance values must be strictly increasing"),
    ({"terrain_contact": {"strength": 2.0}}, "terrain scatter terrain_contact.strength must be in [0.0, 1.0]"),
    ({"hlod": {"hlod_distance": 1.0, "cluster_radius": 100.0, "simplify_ratio": 0.0}},
     "HLOD cluster simplification failed: target_ratio must be in (0.0, 1.0], got 0"),
])
def test_build_failures_keep_the_previous_batches(renderer, overrides, message):
    renderer.set_scatter_batches([batch(), batch()])
    with pytest.raises(RuntimeError) as raised:
        renderer.set_scatter_batches([batch(), batch(), batch(**overrides)])
    assert str(raised.value) == "Failed to set scatter batches: " + message
    assert renderer.get_scatter_memory_report()["batch_count"] == 2


def test_defaults_none_values_and_non_contiguous_transforms_are_accepted(renderer):
    wide = np.zeros((2, 32), np.float32)
    wide[:, ::2] = transforms((1, 0, 1), (2, 0, 2))
    renderer.set_scatter_batches([batch(
        transforms=wide[:, ::2], name=None, color=None, max_draw_distance=None, terrain_blend=None,
        terrain_contact={"enabled": None}, wind={"enabled": True, "fade_start": None, "amplitude": 1}, hlod=None,
        unknown_key=object())])
    assert renderer.get_scatter_memory_report()["total_instances"] == 2


def test_a_mesh_off_the_ground_warns_on_standard_error(renderer, capfd):
    renderer.set_scatter_batches([batch(levels=[{"mesh": quad_mesh(lift=-0.5)}])])
    err = capfd.readouterr().err
    assert ("[terrain.scatter] warning: mesh y_min=-0.500 deviates from zero by >50% of y_extent=1.000; "
            "wind bend weighting may be incorrect\n") in err


def test_methods_document_their_signatures():
    cls = qv.TerrainRenderer
    assert cls.set_scatter_batches.__text_signature__ == "($self, batches)"
    assert cls.set_scatter_batches.__doc__ is None
    for name in ("clear_scatter_batches", "get_scatter_stats", "get_scatter_memory_report"):
        assert getattr(cls, name).__text_signature__ == "($self)"
