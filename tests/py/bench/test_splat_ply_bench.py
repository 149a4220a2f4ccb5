"""The splat PLY bench's file and a small run of it beside plyfile: the full
run is by hand (its ratio is in the project notes)."""

import importlib.util
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "splat_ply_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("splat_ply_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_file_is_an_sh3_cloud_the_engine_loads(bench, tmp_path):
    import _quarvex as q
    path = tmp_path / "s.ply"
    bench.write_splat_file(path, 50, 1)
    cloud = q.load_gaussian_splats(str(path))
    assert (cloud.count, cloud.sh_degree) == (50, 3)
    assert path.stat().st_size == len(path.read_bytes().split(b"end_header\n")[0]) + 11 + 50 * 62 * 4


def test_a_small_run_gives_a_ratio(bench, capsys):
    pytest.importorskip("plyfile")
    ratio = bench.main(["--count", "200", "--pairs", "1"])
    assert ratio > 0
    assert "ratio quarvex / peer" in capsys.readouterr().out


@pytest.mark.parametrize("argv", [["--count", "0"], ["--pairs", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit) as stopped:
        bench.parse_args(argv)
    assert stopped.value.code == 2
