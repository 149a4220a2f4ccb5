"""The two-build shaping A/B: a tiny run of one build against itself, and
its usage errors. The real comparison is by hand (figures in the notes)."""

import importlib.util
from pathlib import Path

import _quarvex
import pytest

BENCH = Path(__file__).resolve().parents[3] / "bench" / "text_shape_module_ab.py"


@pytest.fixture(scope="module")
def bench():
    spec = importlib.util.spec_from_file_location("text_shape_module_ab", BENCH)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_one_build_against_itself_prints_every_kind(bench, capsys):
    mix = importlib.util.spec_from_file_location("text_shape_mix_bench", BENCH.parent / "text_shape_mix_bench.py")
    fonts = importlib.util.module_from_spec(mix)
    mix.loader.exec_module(fonts)
    if not all(path.is_file() for path in fonts.ALL_FONTS):
        pytest.skip("the bench's fonts are not installed (scripts/setup.sh)")
    module_dir = str(Path(_quarvex.__file__).parent)
    bench.main([module_dir, module_dir, "--pairs", "1", "--loops", "1", "--count", "10"])
    out = capsys.readouterr().out
    for kind in fonts.KINDS + ["mix"]:
        assert f"  {kind} " in out
    assert "B won" in out


@pytest.mark.parametrize("argv", [[], ["only-one"], ["a", "b", "c"]])
def test_two_folders_are_needed(bench, argv):
    with pytest.raises(SystemExit) as stopped:
        bench.main(argv)
    assert stopped.value.code == 2
