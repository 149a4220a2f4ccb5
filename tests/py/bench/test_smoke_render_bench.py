"""A small run of the smoke render bench: the full run is by hand (its
ratio is in the project notes)."""

import importlib.util
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "smoke_render_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("smoke_render_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_a_small_run_gives_a_ratio(bench, capsys):
    import smoke_render_reference as rref
    saved = (rref.expf, rref.tanf, rref.powf)
    try:
        assert bench.main(["--size", "8", "--pairs", "1"]) > 0
    finally:
        rref.expf, rref.tanf, rref.powf = saved
    assert "ratio numpy / quarvex" in capsys.readouterr().out


@pytest.mark.parametrize("argv", [["--size", "0"], ["--pairs", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit):
        bench.parse_args(argv)
