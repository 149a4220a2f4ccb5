"""terrain_visibility_stats: the visibility-buffer counters of the latest terrain frame."""

from fresh_process import fresh_dictionary

KEYS = ["visible_pixels", "feedback_records", "visibility_feedback_records", "forward_feedback_records",
        "material_invocations", "background_pixels", "fallback_texels", "forward_material_invocations"]


def test_zeros_under_their_names_in_order_before_any_frame_in_a_fresh_process():
    # A fresh interpreter: no terrain frame has published anything there yet.
    keys, types, values = fresh_dictionary("terrain_visibility_stats")
    assert keys == KEYS
    assert types == ["int"] * 8
    assert values == [0] * 8
