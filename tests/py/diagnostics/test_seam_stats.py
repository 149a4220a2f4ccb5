"""terrain_seam_stats: the latest clipmap seam analysis."""

import json
import os
import subprocess
import sys

KEYS = ["boundary_vertex_count", "depth_sample_count", "max_gap", "avg_gap", "t_junction_count", "crack_count",
        "seams_valid"]


def test_values_before_any_analysis_in_a_fresh_process():
    # A fresh interpreter: nothing has rendered a clipmap frame there yet.
    code = "import json, _quarvex; s = _quarvex.terrain_seam_stats(); " \
           "print(json.dumps([list(s), [type(v).__name__ for v in s.values()], list(s.values())]))"
    done = subprocess.run([sys.executable, "-c", code], env=os.environ.copy(), text=True, capture_output=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    keys, types, values = json.loads(done.stdout.strip().splitlines()[-1])
    assert keys == KEYS
    assert types == ["int", "int", "float", "float", "int", "int", "bool"]
    assert values == [0, 0, 0.0, 0.0, 0, 1, False]
