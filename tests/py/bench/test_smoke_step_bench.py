"""A small run of the smoke step bench: the full run is by hand (its ratio
is in the project notes)."""

import importlib.util
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "smoke_step_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("smoke_step_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_a_small_run_gives_a_ratio(bench, capsys):
    assert bench.main(["--size", "12", "--steps", "2"]) > 0
    out = capsys.readouterr().out
    assert "ratio numpy / quarvex" in out


@pytest.mark.parametrize("argv", [["--size", "4"], ["--steps", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit):
        bench.parse_args(argv)
