"""The label shaping bench's labels and a small run of it beside uharfbuzz:
the full run is by hand (its ratio is in the project notes)."""

import importlib.util
from pathlib import Path

import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "text_shape_bench.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("text_shape_bench", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_labels_are_seeded_and_mostly_latin(bench):
    labels = bench.labels(1000, 7)
    assert labels == bench.labels(1000, 7) and labels != bench.labels(1000, 8)
    fonts = [path for _, path in labels]
    assert 700 < fonts.count(bench.LATIN) + fonts.count(bench.NOTO_LATIN) < 900
    assert fonts.count(bench.HEBREW) > 50 and fonts.count(bench.ARABIC) > 50


def test_a_small_run_gives_a_ratio(bench, capsys):
    pytest.importorskip("uharfbuzz")
    if not all(p.is_file() for p in (bench.LATIN, bench.NOTO_LATIN, bench.HEBREW, bench.ARABIC)):
        pytest.skip("the bench's fonts are not installed (scripts/setup.sh)")
    ratio = bench.main(["--count", "40", "--pairs", "1"])
    assert ratio > 0
    assert "ratio quarvex / uharfbuzz" in capsys.readouterr().out


@pytest.mark.parametrize("argv", [["--count", "0"], ["--pairs", "0"]])
def test_bad_arguments_stop_with_a_usage_error(bench, argv):
    with pytest.raises(SystemExit) as stopped:
        bench.parse_args(argv)
    assert stopped.value.code == 2
