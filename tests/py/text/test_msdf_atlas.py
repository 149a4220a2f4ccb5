"""bake_msdf_atlas and bake_msdf_atlas_shaped: argument checks, the grid of
cells, the two images and the metrics dictionary."""
import numpy as np
import pytest

import _quarvex

SIZE_MESSAGE = "font_size and px_range must be finite and positive"
METRIC_KEYS = ["kind", "font_size", "line_height", "baseline", "px_range", "padding", "channels", "width",
               "height", "bake_ms", "byte_count", "sdf_byte_count", "glyphs", "glyphs_by_id", "unicode_map"]


@pytest.mark.parametrize("args, message", [
    ((["missing.ttf"], "", 32), "charset must not be empty"),
    ((["missing.ttf"], "a", 0), SIZE_MESSAGE),
    ((["missing.ttf"], "a", 32, -1.0), SIZE_MESSAGE),
    ((["missing.ttf"], "a", 1e39), SIZE_MESSAGE),
    ((["missing.ttf"], "a", 32, float("nan")), SIZE_MESSAGE),
    ((["missing.ttf"], "a", 1e-50), SIZE_MESSAGE),
])
def test_values_are_checked_before_any_font_is_loaded(args, message):
    with pytest.raises(ValueError) as caught:
        _quarvex.bake_msdf_atlas(*args)
    assert str(caught.value) == message


@pytest.mark.parametrize("kwargs, name", [
    ({"font_chain": 5}, "font_chain"),
    ({"charset": b"ab"}, "charset"),
    ({"font_size": "big"}, "font_size"),
    ({"px_range": "wide"}, "px_range"),
    ({"padding": 1.5}, "padding"),
])
def test_wrong_argument_types_name_the_parameter(dejavu, kwargs, name):
    args = {"font_chain": [dejavu], "charset": "a", "font_size": 16} | kwargs
    with pytest.raises(TypeError, match=name):
        _quarvex.bake_msdf_atlas(**args)


@pytest.mark.parametrize("kwargs, name", [
    ({"shaped": "text"}, "shaped"),
    ({"font_size": "big"}, "font_size"),
    ({"px_range": [1]}, "px_range"),
    ({"padding": "4"}, "padding"),
])
def test_shaped_argument_types_name_the_parameter(dejavu, kwargs, name):
    args = {"shaped": _quarvex.text_shape("a", [dejavu], 16)} | kwargs
    with pytest.raises(TypeError, match=name):
        _quarvex.bake_msdf_atlas_shaped(**args)


def test_result_holds_fresh_images_and_the_metrics_in_order(dejavu):
    result = _quarvex.bake_msdf_atlas([dejavu], "ab", 24.0)
    assert list(result) == ["image", "sdf_image", "metrics"]
    metrics = result["metrics"]
    assert list(metrics) == METRIC_KEYS
    h, w = metrics["height"], metrics["width"]
    for key, shape in (("image", (h, w, 3)), ("sdf_image", (h, w))):
        array = result[key]
        assert array.dtype == np.uint8 and array.shape == shape
        assert array.flags.c_contiguous and array.flags.writeable and array.flags.owndata
    assert metrics["kind"] == "msdf_font_atlas" and metrics["channels"] == 3
    assert metrics["font_size"] == 24.0 and metrics["baseline"] == 24.0
    assert metrics["line_height"] == pytest.approx(28.8)
    assert (metrics["px_range"], metrics["padding"]) == (8.0, 4)
    assert metrics["byte_count"] == w * h * 3 and metrics["sdf_byte_count"] == w * h
    assert isinstance(metrics["bake_ms"], float) and metrics["bake_ms"] >= 0
    record = metrics["glyphs"]["97"]
    assert list(record) == ["x", "y", "w", "h", "ox", "oy", "adv", "font_index", "glyph_id"]
    assert all(isinstance(record[k], int) for k in ("x", "y", "w", "h", "font_index", "glyph_id"))
    assert all(isinstance(record[k], float) for k in ("ox", "oy", "adv"))
    identity = f"{record['font_index']}:{record['glyph_id']}"
    assert metrics["unicode_map"]["97"] == identity and metrics["glyphs_by_id"][identity] == record


def test_repeated_characters_bake_once_in_code_point_order(dejavu):
    metrics = _quarvex.bake_msdf_atlas([dejavu], "baab", 16)["metrics"]
    assert list(metrics["glyphs"]) == ["97", "98"]
    assert len(metrics["glyphs_by_id"]) == 2
    assert metrics["glyphs"]["97"]["x"] == 0 and metrics["glyphs"]["98"]["x"] == metrics["glyphs"]["97"]["w"]


def test_five_characters_fill_three_by_two_cells_of_one_size(dejavu):
    result = _quarvex.bake_msdf_atlas([dejavu], "lWg.i", 20, 4.0, 2)
    metrics = result["metrics"]
    records = [metrics["glyphs"][str(ord(c))] for c in sorted("lWg.i")]
    w, h = records[0]["w"], records[0]["h"]
    assert all((r["w"], r["h"]) == (w, h) for r in records)
    assert (metrics["width"], metrics["height"]) == (3 * w, 2 * h)
    assert [(r["x"], r["y"]) for r in records] == [(0, 0), (w, 0), (2 * w, 0), (0, h), (w, h)]
    assert not result["image"][h:, 2 * w:].any() and not result["sdf_image"][h:, 2 * w:].any()


def test_space_is_a_zero_cell_of_one_plus_twice_the_pad(dejavu):
    result = _quarvex.bake_msdf_atlas([dejavu], " ", 32, 8.0, 4)
    record = result["metrics"]["glyphs"]["32"]
    assert (record["w"], record["h"]) == (25, 25)
    assert record["adv"] == pytest.approx(32 * 651 / 2048)
    assert result["image"].shape == (25, 25, 3)
    assert not result["image"].any() and not result["sdf_image"].any()


@pytest.mark.parametrize("charset, size, px_range", [("A", 64, 1.0), ("A", 80, 1.0), ("A", 63, 8.0), ("AB", 64, 8.0),
                                                     ("B", 64, 8.0)])
def test_capital_a_alone_at_sixty_four_encodes_coverage(dejavu, charset, size, px_range):
    result = _quarvex.bake_msdf_atlas([dejavu], charset, size)
    assert result["metrics"]["px_range"] == px_range


def test_a_character_no_face_maps_carries_the_missing_glyph_record(dejavu):
    with pytest.raises(ValueError) as caught:
        _quarvex.bake_msdf_atlas([dejavu], "a\U0010FFFD", 16)
    assert "U+10FFFD" in str(caught.value)
    assert caught.value.diagnostics == [{"status": "diagnostic_block", "reason": "missing_glyph",
                                         "codepoint": "U+10FFFD", "font_chain": [dejavu]}]


def test_an_atlas_beyond_the_bake_limit_is_refused(dejavu):
    with pytest.raises(ValueError, match=r"^MSDF atlas of \d+x\d+ pixels exceeds the bake limit$"):
        _quarvex.bake_msdf_atlas([dejavu], "W", 1e6)
    with pytest.raises(ValueError, match=r"^MSDF atlas of \d+x\d+ pixels exceeds the bake limit$"):
        _quarvex.bake_msdf_atlas([dejavu], "a", 16, 8.0, 2**32 - 1)


def test_shaped_bake_uses_the_shaping_size_and_each_glyph_once(dejavu):
    shaped = _quarvex.text_shape("aaba", [dejavu], 18)
    metrics = _quarvex.bake_msdf_atlas_shaped(shaped)["metrics"]
    assert metrics["font_size"] == 18.0
    assert list(metrics["glyphs"]) == ["97", "98"] and len(metrics["glyphs_by_id"]) == 2
    charset = _quarvex.bake_msdf_atlas([dejavu], "ab", 18)
    shaped_result = _quarvex.bake_msdf_atlas_shaped(shaped)
    assert np.array_equal(shaped_result["image"], charset["image"])
    assert shaped_result["metrics"]["glyphs"] == charset["metrics"]["glyphs"]
    assert _quarvex.bake_msdf_atlas_shaped(shaped, 30)["metrics"]["font_size"] == 30.0
    with pytest.raises(ValueError, match=SIZE_MESSAGE):
        _quarvex.bake_msdf_atlas_shaped(shaped, 0)


def test_shaped_text_without_glyphs_is_one_empty_pixel(dejavu):
    result = _quarvex.bake_msdf_atlas_shaped(_quarvex.text_shape("", [dejavu], 16))
    metrics = result["metrics"]
    assert (metrics["width"], metrics["height"]) == (1, 1)
    assert metrics["glyphs"] == {} and metrics["glyphs_by_id"] == {} and metrics["unicode_map"] == {}
    assert result["image"].shape == (1, 1, 3) and not result["image"].any()
