"""terrain_visibility_stats: the visibility-buffer counters of the latest terrain frame."""

import json
import os
import subprocess
import sys

KEYS = ["visible_pixels", "feedback_records", "visibility_feedback_records", "forward_feedback_records",
        "material_invocations", "background_pixels", "fallback_texels", "forward_material_invocations"]


def test_zeros_under_their_names_in_order_before_any_frame_in_a_fresh_process():
    # A fresh interpreter: no terrain frame has published anything there yet.
    code = "import json, _quarvex; s = _quarvex.terrain_visibility_stats(); " \
           "print(json.dumps([list(s), [type(v).__name__ for v in s.values()], list(s.values())]))"
    done = subprocess.run([sys.executable, "-c", code], env=os.environ.copy(), text=True, capture_output=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    keys, types, values = json.loads(done.stdout.strip().splitlines()[-1])
    assert keys == KEYS
    assert types == ["int"] * 8
    assert values == [0] * 8
