"""The vector transparency bench's scene and a small run of it: the full run
(1,000,000 points, 100,000 polylines, 1024 x 1024) is by hand (its ratio is
in the project notes)."""

import importlib.util
from pathlib import Path

import numpy as np
import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "vector_oit_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("vector_oit_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_scene_is_seeded_and_in_range(bench):
    s = bench.scene(50, 7, 3)
    assert s["xy"].shape == (50, 2) and s["segments"].shape == (7, 2, 2)
    assert np.abs(s["xy"]).max() <= 1 and s["rgba"][:, 3].min() >= 0.2 and s["rgba"][:, 3].max() <= 0.9
    assert all(np.array_equal(s[k], bench.scene(50, 7, 3)[k]) for k in s)
    args = bench.quarvex_arguments(s)
    assert len(args["polylines"]) == 7 and all(len(p) == 2 for p in args["polylines"])
    assert args["point_size"] == [4.0] * 50 and args["stroke_width"] == [2.0] * 7


def test_a_small_run_gives_a_ratio(bench, capsys):
    ratio = bench.main(["--points", "200", "--lines", "20", "--size", "64", "--pairs", "1"])
    assert ratio > 0
    out = capsys.readouterr().out
    assert "ratio quarvex / matplotlib" in out


@pytest.mark.parametrize("argv", [["--points", "-1"], ["--pairs", "0"], ["--size", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit) as stopped:
        bench.parse_args(argv)
    assert stopped.value.code == 2
