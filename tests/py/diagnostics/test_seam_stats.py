"""terrain_seam_stats: the latest clipmap seam analysis."""

from fresh_process import fresh_dictionary

KEYS = ["boundary_vertex_count", "depth_sample_count", "max_gap", "avg_gap", "t_junction_count", "crack_count",
        "seams_valid"]


def test_values_before_any_analysis_in_a_fresh_process():
    # A fresh interpreter: nothing has rendered a clipmap frame there yet.
    keys, types, values = fresh_dictionary("terrain_seam_stats")
    assert keys == KEYS
    assert types == ["int", "int", "float", "float", "int", "int", "bool"]
    assert values == [0, 0, 0.0, 0.0, 0, 1, False]
