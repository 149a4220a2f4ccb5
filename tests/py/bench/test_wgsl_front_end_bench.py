"""A small run of the WGSL front-end bench beside naga: the full run is by
hand (its ratio is in the project notes)."""

import importlib.util
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "wgsl_front_end_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("wgsl_front_end_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_a_small_run_gives_a_ratio(bench, capsys):
    pytest.importorskip("wgpu")
    ratio = bench.main(["--pairs", "1", "--repeat", "1"])
    assert ratio > 0
    out = capsys.readouterr().out
    assert "ratio naga / engine" in out and "library files" in out


@pytest.mark.parametrize("argv", [["--pairs", "0"], ["--repeat", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit) as stopped:
        bench.parse_args(argv)
    assert stopped.value.code == 2
