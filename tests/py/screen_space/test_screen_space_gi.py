"""ScreenSpaceGI: choosing effects by name, resizing the G-buffer and
submitting one execution, with the errors each step raises."""

import pytest

from _quarvex import ScreenSpaceGI


@pytest.fixture(scope="module")
def gi():
    return ScreenSpaceGI(64, 48)


def test_the_signatures_and_docstrings_are_the_published_ones():
    assert not ScreenSpaceGI.__doc__  # no prose after the signature
    assert ScreenSpaceGI.__text_signature__ == "(width=1280, height=720)"
    assert ScreenSpaceGI.enable_ssao.__doc__ == "Enable SSAO"
    assert ScreenSpaceGI.disable.__doc__ == 'Disable an effect by name: "ssao", "ssgi", or "ssr"'
    assert ScreenSpaceGI.resize.__text_signature__ == "($self, width, height)"
    assert ScreenSpaceGI.execute.__doc__ == "Execute enabled GI passes for the current frame"


def test_ssao_enabled_twice_is_gone_after_one_disable_and_execution_submits(gi):
    gi.enable_ssao()
    gi.enable_ssao()
    assert gi.execute() is None
    gi.disable("SSAO")
    # Nothing enabled: an empty submission.
    assert gi.execute() is None


@pytest.mark.parametrize("name", ["ssgi", "SSGI", "Ssr", "ssao"])
def test_disable_takes_any_case_and_an_effect_that_is_not_enabled(gi, name):
    assert gi.disable(name) is None


def test_disable_refuses_an_unknown_name_as_given(gi):
    with pytest.raises(ValueError, match="^unknown effect: Fog$"):
        gi.disable("Fog")
    with pytest.raises(TypeError, match="effect"):
        gi.disable(3)


def test_every_chain_runs_and_follows_a_resize(gi):
    gi.enable_ssgi()
    gi.enable_ssr()
    gi.enable_ssao()
    assert gi.execute() is None
    gi.resize(40, 30)
    assert gi.execute() is None
    gi.resize(64, 48)
    for name in ("ssgi", "ssr", "ssao"):
        gi.disable(name)


def test_a_failed_resize_keeps_the_object_working(gi):
    with pytest.raises(RuntimeError, match="^resize failed: "):
        gi.resize(0, 48)
    gi.enable_ssao()
    gi.resize(96, 64)
    assert gi.execute() is None
    gi.disable("ssao")


@pytest.mark.parametrize("args, error, match", [
    (("wide", 48), TypeError, "width"),
    ((64, 1.5), TypeError, "height"),
    ((-1, 48), OverflowError, "width"),
    ((64, 2**32), OverflowError, "height"),
])
def test_sizes_are_unsigned_32_bit_ints(args, error, match):
    with pytest.raises(error, match=match):
        ScreenSpaceGI(*args)
    with pytest.raises(TypeError):
        ScreenSpaceGI(64, 48).resize(64)
