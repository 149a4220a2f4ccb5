"""terrain_culling_stats and terrain_vt_stats before any terrain frame: the
occlusion-culling counters and the material virtual texture's figures.
What a rendered frame publishes is checked beside the renders in the
terrain tests."""

from fresh_process import fresh_dictionary

CULLING_KEYS = ["frustum_passing", "phase1_drawn", "phase1_rejected", "phase2_recovered", "final_drawn", "culled",
                "projection_bypassed", "background_bypassed", "cull_percent"]


def test_culling_counters_before_any_frame_in_a_fresh_process():
    keys, types, values = fresh_dictionary("terrain_culling_stats")
    assert keys == CULLING_KEYS
    assert types == ["int"] * 8 + ["float"]
    assert values == [0] * 8 + [0.0]


def test_virtual_texture_figures_before_any_frame_in_a_fresh_process():
    assert fresh_dictionary("terrain_vt_stats") == [[], [], []]
