"""ShapedText: its dictionary, line ranges, SVG path text, outline bounds,
repr, and what the class refuses."""

import json

import pytest

import _quarvex
from text_fonts import box, build_font

KEYS = ["text", "size", "levels", "legal_breaks", "font_sources", "font_sha256", "font_metrics", "runs",
        "line_ranges", "positioned_glyphs", "warnings"]


def test_dictionary_keys_and_records_in_order(liga_kern, dejavu):
    shaped = _quarvex.text_shape("AV", [liga_kern, dejavu], 16)
    d = shaped.to_dict()
    assert list(d) == KEYS
    assert d["text"] == "AV" and d["size"] == 16.0
    assert d["font_sources"] == [liga_kern, dejavu]
    assert [list(m) for m in d["font_metrics"]] == [["units_per_em", "ascender", "descender"]] * 2
    assert d["font_metrics"][0] == {"units_per_em": 1000, "ascender": 800, "descender": -200}
    assert all(len(h) == 64 and h == h.lower() for h in d["font_sha256"])
    run = d["runs"][0]
    assert list(run) == ["text_range", "direction", "script", "language", "bidi_levels", "glyphs"]
    assert run["text_range"] == [0, 2] and run["direction"] == "ltr" and run["script"] == "latn"
    assert run["language"] is None
    assert list(run["glyphs"][0]) == ["glyph_id", "font_index", "cluster", "x_advance", "y_advance", "x_offset",
                                      "y_offset", "attached_to"]
    glyph = d["positioned_glyphs"][1]
    assert list(glyph) == ["glyph_id", "font_index", "cluster", "line_index", "origin", "advance", "has_outline"]
    # A's advance: 500 units less the 100 of the pair, 400/1000 em at 16 px.
    assert glyph["origin"] == [pytest.approx(6.4, abs=1e-6), 0.0] and glyph["has_outline"] is True
    assert json.loads(json.dumps(d)) == d


def test_a_language_and_a_right_to_left_run(dejavu):
    d = _quarvex.text_shape("\u05e9\u05dc\u05d5\u05dd", [dejavu], 16, language="IWR ").to_dict()
    assert [(r["direction"], r["script"], r["language"]) for r in d["runs"]] == [("rtl", "hebr", "IWR ")]
    assert d["levels"] == [1, 1, 1, 1]


@pytest.mark.parametrize("text, lines", [
    ("", [[0, 0]]),
    ("a\r\nb", [[0, 1], [3, 4]]),
    ("a\n", [[0, 1], [2, 2]]),
    ("a\nb", [[0, 1], [2, 3]]),
    ("a\rb\u2028c\u0085", [[0, 1], [2, 3], [4, 5], [6, 6]]),
    ("\u00e9\u2029\u00e9", [[0, 1], [2, 3]]),  # code points, not bytes
])
def test_lines_end_at_hard_breaks(text, lines, dejavu):
    assert _quarvex.text_shape(text, [dejavu], 16).to_dict()["line_ranges"] == lines


def test_an_empty_text(dejavu):
    d = _quarvex.text_shape("", [dejavu], 16).to_dict()
    assert d["runs"] == [] and d["positioned_glyphs"] == [] and d["levels"] == []


def test_explicit_line_ranges(dejavu):
    shaped = _quarvex.text_shape("ab cd", [dejavu], 10)
    d = shaped.to_dict(line_ranges=[(0, 2), (3, 5)])
    assert d["line_ranges"] == [[0, 2], [3, 5]]
    assert [g["line_index"] for g in d["positioned_glyphs"]] == [0, 0, 1, 1]
    assert {g["origin"][1] for g in d["positioned_glyphs"][2:]} == {12.0}  # 1.2 text sizes down
    with pytest.raises(ValueError) as caught:
        shaped.to_dict(line_ranges=[])
    assert str(caught.value) == "line_ranges must not be empty"
    assert not hasattr(caught.value, "diagnostics")


@pytest.mark.parametrize("ranges, error", [
    ([[0, 2]], TypeError),       # each pair is a tuple
    ("02", TypeError),           # a str is no sequence of ranges
    ([(0, 1, 2)], ValueError),
    ([(-1, 2)], OverflowError),
    ([(0.0, 2)], TypeError),
])
@pytest.mark.parametrize("method", ["to_dict", "svg_path", "outline_bounds"])
def test_malformed_line_ranges_are_refused(ranges, error, method, dejavu):
    shaped = _quarvex.text_shape("ab", [dejavu], 10)
    with pytest.raises(error):
        getattr(shaped, method)(line_ranges=ranges)


def test_ranges_beyond_the_text_are_a_layout_error(dejavu):
    shaped = _quarvex.text_shape("ab", [dejavu], 10)
    for method in ("to_dict", "svg_path", "outline_bounds"):
        with pytest.raises(ValueError) as caught:
            getattr(shaped, method)(line_ranges=[(0, 9)])
        assert not hasattr(caught.value, "diagnostics")


@pytest.fixture(scope="module")
def square_font(tmp_path_factory):
    # "s": a 100-unit square from (100, 0) to (200, 100); "q": one quadratic corner.
    def quad(pen):
        pen.moveTo((0, 0))
        pen.qCurveTo((0, 100), (100, 100))
        pen.lineTo((100, 0))
        pen.closePath()
    return build_font(tmp_path_factory.mktemp("fonts") / "square.ttf",
                      {"s": box(100, 0, 200, 100), "q": quad, "space": None},
                      {ord("s"): "s", ord("q"): "q", 0x20: "space"})


def test_svg_path_text(square_font):
    shaped = _quarvex.text_shape("s", [square_font], 10)  # 1/100 px per unit
    assert shaped.svg_path(precision=0) == "M1 0L1 -1L2 -1L2 0L1 0Z"
    assert shaped.svg_path() == shaped.svg_path(precision=4) == "M1 0L1 -1L2 -1L2 0L1 0Z"
    assert _quarvex.text_shape("s", [square_font], 15).svg_path(precision=2) == \
        "M1.5 0L1.5 -1.5L3 -1.5L3 0L1.5 0Z"
    assert _quarvex.text_shape("q", [square_font], 10).svg_path() == "M0 0Q0 -1 1 -1L1 0L0 0Z"
    with pytest.raises(TypeError):
        shaped.svg_path(precision=None)
    with pytest.raises(OverflowError):
        shaped.svg_path(precision=256)


def test_outline_bounds_include_control_points(square_font):
    assert _quarvex.text_shape("s s", [square_font], 10).outline_bounds() == (1.0, -1.0, 12.0, 0.0)
    assert _quarvex.text_shape("q", [square_font], 10).outline_bounds() == (0.0, -1.0, 1.0, 0.0)


def test_spaces_have_no_outline(square_font):
    shaped = _quarvex.text_shape("   ", [square_font], 10)
    assert shaped.svg_path() == ""
    assert shaped.outline_bounds() is None


@pytest.mark.parametrize("text, size, expected", [
    ("Hi", 16, 'ShapedText(text="Hi", runs=1, size=16)'),
    ("Hi", 10.5, 'ShapedText(text="Hi", runs=1, size=10.5)'),
    ("Hi", 0.1, 'ShapedText(text="Hi", runs=1, size=0.1)'),  # shortest form of the 32-bit value
    ('a"\\\n', 16, 'ShapedText(text="a\\"\\\\\\n", runs=1, size=16)'),
    ("", 16, 'ShapedText(text="", runs=0, size=16)'),
])
def test_repr(text, size, expected, dejavu):
    assert repr(_quarvex.text_shape(text, [dejavu], size)) == expected


def test_the_class_is_immutable_and_made_only_by_text_shape(dejavu):
    shaped = _quarvex.text_shape("Hi", [dejavu], 10.3)
    assert shaped.text == "Hi" and shaped.size == pytest.approx(10.3, rel=1e-7) and shaped.size != 10.3
    for name in ("text", "size", "other"):
        with pytest.raises(AttributeError):
            setattr(shaped, name, "x")
    with pytest.raises(TypeError):
        _quarvex.ShapedText()
    with pytest.raises(TypeError):
        type("Derived", (_quarvex.ShapedText,), {})
    assert _quarvex.ShapedText.__module__ == "quarvex._quarvex"


def test_signatures_and_registration_order():
    assert _quarvex.text_shape.__text_signature__ == \
        "(text, font_chain, size, script=None, language=None, features=None)"
    assert _quarvex.rasterize_shaped_run.__text_signature__ == \
        "(shaped, width, height, origin=..., line_ranges=None)"
    assert _quarvex.ShapedText.to_dict.__text_signature__ == "($self, line_ranges=None)"
    assert _quarvex.ShapedText.svg_path.__text_signature__ == "($self, line_ranges=None, precision=4)"
    assert _quarvex.ShapedText.outline_bounds.__text_signature__ == "($self, line_ranges=None)"
    names = list(vars(_quarvex))
    built = [n for n in ["ShapedText", "_reserve_label_depth_host_allocation", "declutter", "declutter_optimal",
                         "layout_label_candidates", "text_shape", "rasterize_shaped_run", "bake_msdf_atlas",
                         "bake_msdf_atlas_shaped"] if n in names]
    assert built[0] == "ShapedText" and {"text_shape", "rasterize_shaped_run"} <= set(built)
    assert sorted(built, key=names.index) == built


# Every way of passing the declared arguments shapes the same text.
@pytest.mark.parametrize("args, kwargs", [
    (("AVا", "CHAIN", 12.5), {}),
    (("AVا", "CHAIN", 12.5, None, None, None), {}),
    (("AVا", "CHAIN", 12.5, "latn", "TRK ", {"kern": False}), {}),
    (("AVا", "CHAIN"), {"size": 12.5}),
    (("AVا",), {"features": {"kern": False}, "size": 12.5, "font_chain": "CHAIN"}),
    ((), {"text": "AVا", "font_chain": "CHAIN", "size": 12.5, "script": "latn", "language": "TRK "}),
    ((), {"language": None, "size": 12.5, "text": "AVا", "font_chain": "CHAIN", "script": None, "features": None}),
])
def test_arguments_by_position_or_name_shape_alike(args, kwargs, dejavu):
    def resolved(values):
        return [[dejavu] if v == "CHAIN" else v for v in values]
    args, kwargs = resolved(args), dict(zip(kwargs, resolved(kwargs.values())))
    names = ["text", "font_chain", "size", "script", "language", "features"]
    full = dict(zip(names, [None] * 6)) | dict(zip(names, args)) | kwargs
    expected = _quarvex.text_shape(full["text"], full["font_chain"], full["size"], script=full["script"],
                                   language=full["language"], features=full["features"]).to_dict()
    assert _quarvex.text_shape(*args, **kwargs).to_dict() == expected
    # The keyword form is not just the default form: settings reach the shaper.
    if full["features"] is not None:
        assert expected != _quarvex.text_shape(full["text"], full["font_chain"], full["size"]).to_dict()


@pytest.mark.parametrize("args, kwargs, invoked", [
    ((), {}, "Invoked with: "),
    (("a",), {}, "Invoked with: 'a'"),
    (("a", "CHAIN", 16, None, None, None, 1), {}, "Invoked with: 'a', ['DEJAVU'], 16, None, None, None, 1"),
    (("a", "CHAIN"), {"size": 16, "bogus": 1}, "kwargs: size=16, bogus=1"),
    (("a", "CHAIN", 16), {"text": "b"}, "kwargs: text='b'"),
    (("a",), {"font_chain": "CHAIN", "language": None}, "kwargs: font_chain=['DEJAVU'], language=None"),
])
def test_calls_that_do_not_fit_the_signature_are_type_errors(args, kwargs, invoked, dejavu):
    def resolved(values):
        return [[dejavu] if v == "CHAIN" else v for v in values]
    args, kwargs = resolved(args), dict(zip(kwargs, resolved(kwargs.values())))
    with pytest.raises(TypeError) as caught:
        _quarvex.text_shape(*args, **kwargs)
    message = str(caught.value)
    assert message.startswith("text_shape(): incompatible function arguments. The following argument types are "
                              "supported:\n    1. (text: object, font_chain: object, size: object, script: object "
                              "= None, language: object = None, features: object = None)")
    assert invoked.replace("DEJAVU", dejavu) in message


def test_an_error_raised_by_an_argument_reaches_the_caller(dejavu):
    class Size:
        def __float__(self):
            raise KeyError("from __float__")
    with pytest.raises(KeyError, match="from __float__"):
        _quarvex.text_shape("a", [dejavu], Size())
    with pytest.raises(KeyError, match="from __float__"):
        _quarvex.text_shape(text="a", font_chain=[dejavu], size=Size())


def test_spans_of_one_face_share_its_parsed_tables(dejavu):
    # 10,000 spans (Latin and Arabic alternating): each once parsed its face
    # and copied and validated its tables, about 1.9 s in all; now about 0.1 s.
    # Processor time: the work, which a busy machine does not stretch.
    import time
    text = "a\u0628" * 5000
    _quarvex.text_shape("a", [dejavu], 16)
    started = time.process_time()
    shaped = _quarvex.text_shape(text, [dejavu], 16)
    elapsed = time.process_time() - started
    assert repr(shaped).endswith("runs=10000, size=16)")
    assert elapsed < 0.8
