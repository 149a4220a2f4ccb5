"""The extrusion bench's footprints and a small run of it: the full run is by
hand (its ratio is in the project notes)."""

import importlib.util
from pathlib import Path

import numpy as np
import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "extrusion_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("extrusion_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_footprints_are_seeded_simple_and_of_4_to_40_vertices(bench):
    import shapely.geometry as shapely
    rings = bench.footprints(400, 3)
    assert all(r.dtype == np.float32 and r.shape[1] == 2 for r in rings)
    assert {len(r) for r in rings} <= set(range(4, 41))
    assert min(map(len, rings)) == 4 and max(map(len, rings)) > 30
    assert all(shapely.Polygon(r.astype(np.float64)).is_valid for r in rings)
    assert all(np.array_equal(a, b) for a, b in zip(rings, bench.footprints(400, 3)))


def test_a_small_run_gives_a_ratio_and_equal_volumes(bench, capsys):
    ratio = bench.main(["--count", "20", "--pairs", "1"])
    assert ratio > 0
    out = capsys.readouterr().out
    assert "ratio quarvex / trimesh" in out
    difference = float(out.rsplit("relative difference ", 1)[1].rstrip(")\n"))
    assert difference < 1e-9


@pytest.mark.parametrize("argv", [["--count", "0"], ["--pairs", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit) as stopped:
        bench.parse_args(argv)
    assert stopped.value.code == 2
