"""layout_label_candidates: argument checks in their order, the glyph entry
rules, candidate positions, bounds and the result's shape, and closed-form
geometry of real shaped text along straight and circular paths."""
import math

import numpy as np
import pytest

import quarvex._quarvex as q

STRAIGHT = [(90.0, 50.0, 0.0), (110.0, 50.0, 0.0)]  # 20 pixels long
LONG = [(0.0, 0.0, 0.0), (100.0, 0.0, 0.0)]


def glyph(**extra):
    entry = {"glyph_id": 3, "font_index": 0, "advance": [1.0, 0.0]}
    entry.update(extra)
    return {k: v for k, v in entry.items() if v is not DROP}


DROP = object()


def layout(kind="line", text="A", path=STRAIGHT, glyphs=None, font_size=20.0, **kwargs):
    return q.layout_label_candidates(kind, "road-7", text, path, [glyph()] if glyphs is None else glyphs, font_size,
                                     **kwargs)


@pytest.mark.parametrize("kwargs, message", [
    ({"kind": "Line"}, "layout_label_candidates kind must be 'line' or 'curved', got \"Line\""),
    ({"kind": 'a"b\\\n'}, "layout_label_candidates kind must be 'line' or 'curved', got \"a\\\"b\\\\\\n\""),
    ({"font_size": 0.0}, "font_size must be finite and > 0"),
    ({"font_size": -1.0}, "font_size must be finite and > 0"),
    ({"font_size": math.inf}, "font_size must be finite and > 0"),
    ({"font_size": math.nan}, "font_size must be finite and > 0"),
    ({"tracking": math.nan}, "tracking must be finite"),
    ({"tracking": -math.inf}, "tracking must be finite"),
    ({"ascent": 0.8}, "ascent and descent must be given together, finite, with a positive sum"),
    ({"descent": 0.2}, "ascent and descent must be given together, finite, with a positive sum"),
    ({"ascent": 0.2, "descent": -0.2}, "ascent and descent must be given together, finite, with a positive sum"),
    ({"ascent": math.nan, "descent": 1.0}, "ascent and descent must be given together, finite, with a positive sum"),
    ({"path": [(0.0, 0.0, 0.0), (1.0, math.nan, 0.0)]}, "screen_path coordinates must be finite"),
    ({"path": [(0.0, 0.0, math.inf)]}, "screen_path coordinates must be finite"),
    # In order: each earlier check wins over every later one.
    ({"kind": "Line", "font_size": 0.0, "tracking": math.nan}, "kind must be"),
    ({"font_size": 0.0, "tracking": math.nan, "ascent": 1.0}, "font_size must be"),
    ({"tracking": math.nan, "ascent": 1.0, "path": [(math.nan, 0.0, 0.0)]}, "tracking must be"),
    ({"ascent": 1.0, "path": [(math.nan, 0.0, 0.0)]}, "ascent and descent"),
    ({"path": [(math.nan, 0.0, 0.0)], "glyphs": [{}]}, "screen_path coordinates"),
])
def test_argument_checks_come_in_order(kwargs, message):
    with pytest.raises(ValueError) as raised:
        layout(**kwargs)
    assert message in str(raised.value)
    if message.startswith("layout_label_candidates"):
        assert str(raised.value) == message


@pytest.mark.parametrize("kwargs", [
    {"path": STRAIGHT[:1], "glyphs": [{"glyph_id": -1}]},
    {"path": [], "glyphs": [{}]},
    {"text": "", "glyphs": [{"cluster": 1.5}]},
    {"glyphs": []},
])
def test_an_empty_input_gives_none_without_reading_the_entries(kwargs):
    assert layout(**kwargs) is None


@pytest.mark.parametrize("entry, message", [
    (glyph(glyph_id=DROP), "positioned_glyphs entries require integer glyph_id"),
    (glyph(font_index=DROP), "positioned_glyphs entries require integer font_index"),
    (glyph(glyph_id=1.0), "positioned_glyphs glyph_id must be a non-negative integer"),
    (glyph(glyph_id="3"), "positioned_glyphs glyph_id must be a non-negative integer"),
    (glyph(font_index=None), "positioned_glyphs font_index must be a non-negative integer"),
    (glyph(glyph_id=2**63), "positioned_glyphs glyph_id must be a non-negative integer"),
    (glyph(cluster=1.5), "positioned_glyphs cluster must be a non-negative integer"),
    (glyph(line_index=None), "positioned_glyphs line_index must be a non-negative integer"),
    (glyph(cluster=-1), "positioned_glyphs ids must be non-negative"),
    (glyph(glyph_id=-1), "positioned_glyphs ids must be non-negative"),
    (glyph(font_index=-2, line_index=0), "positioned_glyphs ids must be non-negative"),
    (glyph(has_outline=1), "positioned_glyphs has_outline must be a bool"),
    (glyph(has_outline=None), "positioned_glyphs has_outline must be a bool"),
    (glyph(advance=None), "positioned_glyphs advance must be a 2-sequence"),
    (glyph(advance="ab"), "positioned_glyphs advance must be a 2-sequence"),
    (glyph(advance=[0.5, "x"]), "positioned_glyphs advance must be a 2-sequence"),
    (glyph(advance=3.0), "positioned_glyphs advance must be a 2-sequence"),
    (glyph(advance=[0.5]), "positioned_glyphs advance must be a finite 2-sequence"),
    (glyph(advance=[]), "positioned_glyphs advance must be a finite 2-sequence"),
    (glyph(advance=[0.5, math.nan]), "positioned_glyphs advance must be a finite 2-sequence"),
    (glyph(advance=[0.0, 0.0]), "positioned_glyphs advance must be positive"),
    (glyph(advance=[-0.5, 0.0]), "positioned_glyphs advance must be positive"),
    (glyph(advance=[1e300, 0.0]), "positioned_glyphs advance must be positive"),  # infinite in 32 bits
    # Within one entry the ids come before the negative check, and that
    # before the advance and the outline flag.
    (glyph(glyph_id=-1, cluster=1.5), "positioned_glyphs cluster must be a non-negative integer"),
    (glyph(cluster=-1, advance=None), "positioned_glyphs ids must be non-negative"),
    (glyph(advance=[0.0, 0.0], has_outline=1), "positioned_glyphs has_outline must be a bool"),
])
def test_glyph_entries_are_read_strictly(entry, message):
    with pytest.raises(ValueError) as raised:
        layout(glyphs=[entry])
    assert str(raised.value) == message


def test_entries_are_read_in_order_before_any_layout():
    # The second entry is bad; the text would not fit the path either.
    with pytest.raises(ValueError, match="has_outline"):
        layout(path=[(0.0, 0.0, 0.0), (1.0, 0.0, 0.0)], glyphs=[glyph(), glyph(has_outline="yes")])


def test_a_glyph_dict_echoes_what_was_given_in_the_documented_order():
    entries = [
        {"glyph_id": 5, "font_index": 1, "cluster": 0, "line_index": 0, "origin": (9.0, 9.0),
         "advance": [0.5, 0.0, 9.0], "has_outline": np.bool_(True), "rotation": 7, "scale": 7},
        {"font_index": 0, "glyph_id": 6, "has_outline": False},
    ]
    result = layout(glyphs=entries, path=LONG, text="ab")
    first, second = result["positioned_glyphs"]
    assert list(first) == ["glyph_id", "font_index", "cluster", "line_index", "origin", "advance", "rotation",
                           "scale", "has_outline"]
    assert (first["glyph_id"], first["font_index"], first["cluster"], first["line_index"]) == (5, 1, 0, 0)
    assert first["advance"] == (0.5, 0.0)
    assert first["has_outline"] is True and first["scale"] == 20.0
    # Without an advance: 0.6 em, and no "advance" key.
    assert list(second) == ["glyph_id", "font_index", "origin", "rotation", "scale", "has_outline"]
    # 10 + 12 pixels centred on 100: the first glyph's left end is at 39,
    # the second's at 49, both on the baseline (the anchor is at 50, 0).
    assert first["origin"] == pytest.approx((-11 / 20, 0.0))
    assert second["origin"] == pytest.approx((-1 / 20, 0.0))


def test_the_result_and_candidate_dicts_in_their_order():
    result = layout()
    assert list(result) == ["source", "projection_authority", "positioned_glyphs", "candidates"]
    assert result["source"] == "compute_line_label_placement"
    assert result["projection_authority"] == "deterministic"
    (candidate,) = result["candidates"]
    assert list(candidate) == ["candidate_id", "candidate_type", "anchor", "bounds", "details", "positioned_glyphs"]
    assert candidate["candidate_id"] == "road-7:authority-0"
    assert candidate["candidate_type"] == "geometry_authority"
    assert result["positioned_glyphs"] is candidate["positioned_glyphs"]
    # A text exactly as wide as the path: every fraction starts at 0, the
    # first one is kept.
    assert candidate["details"] == {"arc_fraction": 0.5}
    assert candidate["anchor"] == (100.0, 50.0, 0.0)
    # One glyph centred at (100, 50), size 20, no ascent or descent.
    assert candidate["bounds"] == (90.0, 40.0, 110.0, 60.0)
    curved = layout(kind="curved")
    assert curved["source"] == "layout_curved_text"
    assert curved["candidates"][0]["bounds"] == (90.0, 40.0, 110.0, 60.0)


def test_fractions_that_start_at_the_same_place_give_one_candidate_the_first_wins():
    # 60 pixels of text on 100: fractions 0.1 and 0.2 both start at 0.
    glyphs = [glyph(advance=[1.5, 0.0])] * 2
    result = layout(path=LONG, text="ab", glyphs=glyphs, arc_fractions=[0.1, 0.2, 0.5, 1.0, 0.9])
    got = [(c["candidate_id"], c["details"]["arc_fraction"]) for c in result["candidates"]]
    assert got == [("road-7:authority-0", pytest.approx(0.1)), ("road-7:authority-1", 0.5),
                   ("road-7:authority-2", 1.0)]
    anchors = [c["anchor"][0] for c in result["candidates"]]
    assert anchors == pytest.approx([10.0, 50.0, 100.0])
    lefts = [c["positioned_glyphs"][0]["origin"][0] * 20 + c["anchor"][0] for c in result["candidates"]]
    assert lefts == pytest.approx([0.0, 20.0, 40.0], abs=1e-5)
    assert [c["details"]["arc_fraction"] for c in layout(path=LONG, text="ab", glyphs=glyphs)["candidates"]] == \
        [0.5, 0.25, 0.75]


def test_arc_fractions_are_checked_only_when_the_text_fits():
    assert layout(arc_fractions=[]) is None
    for bad in ([1.5], [0.5, -0.1], [math.nan]):
        with pytest.raises(ValueError, match=r"^arc_fractions must be finite values within \[0.0, 1.0\]$"):
            layout(arc_fractions=bad)
        assert layout(glyphs=[glyph(advance=[1.1, 0.0])], arc_fractions=bad) is None


def test_text_wider_than_the_path_or_a_curve_without_one_glyph_per_character_gives_none():
    assert layout(glyphs=[glyph(advance=[1.001, 0.0])]) is None
    assert layout(tracking=0.1, glyphs=[glyph(advance=[0.5, 0.0])] * 2) is None  # 10 + 2 + 10 > 20
    assert layout(kind="curved", text="AB") is None
    assert layout(kind="curved", text="\u00e9", glyphs=[glyph()]) is not None  # one character, two bytes


def test_bounds_with_ascent_and_descent_take_every_turned_glyph_corner():
    # A path straight down the screen: glyphs turn by a quarter.
    down = [(50.0, 0.0, 0.0), (50.0, 40.0, 0.0)]
    result = layout(path=down, text="ab", glyphs=[glyph(advance=[0.5, 0.0])] * 2, ascent=0.8, descent=0.2)
    candidate = result["candidates"][0]
    # 20 pixels of text from y = 10; the baseline runs down x = 50 with the
    # ascent (16) to its right (+x) and the descent (4) to its left.
    assert candidate["bounds"] == pytest.approx((46.0, 10.0, 66.0, 30.0), abs=1e-5)
    for g in candidate["positioned_glyphs"]:
        assert g["rotation"] == pytest.approx(math.pi / 2)
    flat = layout(ascent=0.8, descent=0.2)["candidates"][0]
    assert flat["bounds"] == (90.0, 34.0, 110.0, 54.0)


@pytest.mark.parametrize("kwargs, name", [
    ({"kind": 1}, "kind"),
    ({"text": None}, "text"),
    ({"path": "abc"}, "screen_path"),
    ({"path": [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]}, "screen_path"),
    ({"path": [(0.0, 0.0)]}, "screen_path"),
    ({"glyphs": "abc"}, "positioned_glyphs"),
    ({"glyphs": [(1, 2)]}, "positioned_glyphs"),
    ({"font_size": "20"}, "font_size"),
    ({"arc_fractions": "0.5"}, "arc_fractions"),
    ({"tracking": None}, "tracking"),
    ({"ascent": "1", "descent": 0.2}, "ascent"),
])
def test_arguments_of_the_wrong_kind_are_type_errors(kwargs, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        layout(**kwargs)
    with pytest.raises(TypeError, match="'label_id'"):
        q.layout_label_candidates("line", 7, "A", STRAIGHT, [glyph()], 20.0)


def test_signature_and_documentation():
    assert q.layout_label_candidates.__text_signature__ == (
        "(kind, label_id, text, screen_path, positioned_glyphs, font_size, arc_fractions=None, tracking=0.0, "
        "ascent=None, descent=None)")
    lines = q.layout_label_candidates.__doc__.split("\n")
    assert len(lines) == 14 and lines[2] == ""
    assert lines[0] == "VODEZAZIDEDI-ZODAZ: geometry-authority producer for line and curved"
    assert lines[-1] == "on malformed input. Pure function: no clock, no RNG, no global state."


# Real shaped text: text_shape at size 1 gives advances in em.


def shaped(dejavu, text):
    return q.text_shape(text, [dejavu], 1.0).to_dict()["positioned_glyphs"]


def glyph_lefts(candidate, font_size):
    ax, ay = candidate["anchor"][:2]
    return [(ax + g["origin"][0] * font_size, ay + g["origin"][1] * font_size) for g in candidate["positioned_glyphs"]]


@pytest.mark.parametrize("start, end", [((50.0, 300.0), (450.0, 100.0)), ((450.0, 100.0), (50.0, 300.0))])
def test_real_text_on_a_straight_path_sits_at_the_cumulative_advances(dejavu, start, end):
    glyphs = shaped(dejavu, "Main Street")
    size, tracking = 18.0, 0.05
    path = [(*start, 0.0), (*end, 0.0)]
    result = q.layout_label_candidates("line", "main", "Main Street", path, glyphs, size, tracking=tracking)
    assert result == q.layout_label_candidates("line", "main", "Main Street", path, glyphs, size, tracking=tracking)
    direction = np.subtract(end, start) / math.dist(start, end)
    angle = math.atan2(direction[1], direction[0])
    upright = angle - math.pi if angle > math.pi / 2 else angle + math.pi if angle < -math.pi / 2 else angle
    # Each glyph takes its advance plus the tracking (but the last).
    steps = [g["advance"][0] * size + (size * tracking if k + 1 < len(glyphs) else 0.0) for k, g in enumerate(glyphs)]
    width = sum(steps)
    length = math.dist(start, end)
    assert len(result["candidates"]) == 3
    for candidate in result["candidates"]:
        f = candidate["details"]["arc_fraction"]
        along = min(max(f * length - width / 2, 0.0), length - width)
        for step, g, (lx, ly) in zip(steps, candidate["positioned_glyphs"], glyph_lefts(candidate, size)):
            assert g["rotation"] == pytest.approx(upright, abs=1e-6)
            r = g["rotation"]
            centre = (lx + 0.5 * step * math.cos(r), ly + 0.5 * step * math.sin(r))
            assert centre == pytest.approx(tuple(np.add(start, direction * (along + step / 2))), abs=2e-3)
            along += step
        assert candidate["anchor"][:2] == pytest.approx(tuple(np.add(start, direction * f * length)), abs=1e-3)


def test_real_text_on_a_circle_lies_on_it_headed_along_its_tangent(dejavu):
    text = "Ring Road"
    glyphs = shaped(dejavu, text)
    size, radius, centre = 20.0, 200.0, (400.0, 300.0)
    angles = np.linspace(0.0, 2 * math.pi, 721)
    path = [(centre[0] + radius * math.cos(a), centre[1] + radius * math.sin(a), 0.0) for a in angles]
    result = q.layout_label_candidates("curved", "ring", text, path, glyphs, size, arc_fractions=[0.1, 0.6])
    assert len(result["candidates"]) == 2
    for candidate in result["candidates"]:
        centres = []
        for g, (lx, ly) in zip(candidate["positioned_glyphs"], glyph_lefts(candidate, size)):
            r = g["rotation"]
            w = g["advance"][0] * size
            cx, cy = lx + 0.5 * w * math.cos(r), ly + 0.5 * w * math.sin(r)
            assert math.hypot(cx - centre[0], cy - centre[1]) == pytest.approx(radius, abs=0.05)
            a = math.atan2(cy - centre[1], cx - centre[0])
            heading = math.atan2(math.cos(a), -math.sin(a))  # travelling with increasing angle
            assert abs(math.remainder(r - heading, 2 * math.pi)) < 1e-3
            centres.append(a)
        # Consecutive centres are half of each glyph apart along the arc.
        widths = [g["advance"][0] * size for g in glyphs]
        for k in range(len(centres) - 1):
            arc = radius * math.remainder(centres[k + 1] - centres[k], 2 * math.pi)
            assert arc == pytest.approx((widths[k] + widths[k + 1]) / 2, abs=0.05)


def test_real_text_on_random_wavy_paths_follows_the_arc_length(dejavu):
    # Host geometry (shapely) for curved labels on seeded sinusoidal
    # polylines: every glyph's centre lies on the path, at the arc length
    # where the label's start plus the advances before it put it, headed
    # along the segment it lies on.
    import random

    import shapely

    text = "Riverside Drive"
    glyphs = shaped(dejavu, text)
    size = 16.0
    widths = [g["advance"][0] * size for g in glyphs]
    rng = random.Random(238)
    for _ in range(12):
        amplitude, wavelength, fraction = rng.uniform(5, 40), rng.uniform(150, 400), rng.uniform(0.3, 0.7)
        xs = np.linspace(0.0, 600.0, 301)
        path = [(x, 300 + amplitude * math.sin(2 * math.pi * x / wavelength), 0.0) for x in xs]
        line = shapely.LineString([p[:2] for p in path])
        result = q.layout_label_candidates("curved", "river", text, path, glyphs, size, arc_fractions=[fraction])
        (candidate,) = result["candidates"]
        start = fraction * line.length - sum(widths) / 2
        for k, (g, (lx, ly)) in enumerate(zip(candidate["positioned_glyphs"], glyph_lefts(candidate, size))):
            r = g["rotation"]
            centre = shapely.Point(lx + 0.5 * widths[k] * math.cos(r), ly + 0.5 * widths[k] * math.sin(r))
            assert line.distance(centre) < 1e-3
            along = line.project(centre)
            assert along == pytest.approx(start + sum(widths[:k]) + widths[k] / 2, abs=0.02)
            # Headed along the path: the tangent turns smoothly between the
            # headings of the segment under the centre and its neighbours
            # (segments are 2 px long here).
            headings = []
            for at in (along - 2.0, along, along + 2.0):
                a, b = line.interpolate(at - 0.01), line.interpolate(at + 0.01)
                headings.append(math.atan2(b.y - a.y, b.x - a.x))
            assert min(headings) - 1e-3 <= r <= max(headings) + 1e-3


def test_real_text_on_random_bent_lines_sits_on_the_segments_at_the_cumulative_advances(dejavu):
    # Host geometry (shapely) for line labels on seeded polylines with
    # corners: every glyph's centre lies on the polyline at the arc length
    # the label's start plus the advances before it give, turned to the
    # upright heading of the segment it lies on.
    import random

    import shapely

    text = "Main Street"
    glyphs = shaped(dejavu, text)
    size, tracking = 14.0, 0.1
    steps = [g["advance"][0] * size + (size * tracking if k + 1 < len(glyphs) else 0.0) for k, g in enumerate(glyphs)]
    width = sum(steps)
    rng = random.Random(2381)
    checked = 0
    for _ in range(20):
        points = [(100.0, 300.0)]
        heading = rng.uniform(-math.pi, math.pi)
        for _ in range(rng.randint(2, 5)):
            heading += rng.uniform(-1.2, 1.2)
            length = rng.uniform(40.0, 160.0)
            points.append((points[-1][0] + length * math.cos(heading), points[-1][1] + length * math.sin(heading)))
        line = shapely.LineString(points)
        if line.length < width + 1.0:
            continue
        fraction = rng.uniform(0.2, 0.8)
        result = q.layout_label_candidates("line", "main", text, [(x, y, 0.0) for x, y in points], glyphs, size,
                                           arc_fractions=[fraction], tracking=tracking)
        (candidate,) = result["candidates"]
        along = min(max(fraction * line.length - width / 2, 0.0), line.length - width)
        vertices = np.cumsum([0.0] + [math.dist(a, b) for a, b in zip(points, points[1:])])
        for step, g, (lx, ly) in zip(steps, candidate["positioned_glyphs"], glyph_lefts(candidate, size)):
            c = along + step / 2
            along += step
            if np.min(np.abs(vertices - c)) < 0.05:
                continue  # on a corner: either segment's heading is right
            r = g["rotation"]
            centre = (lx + 0.5 * step * math.cos(r), ly + 0.5 * step * math.sin(r))
            expected = line.interpolate(c)
            assert centre == pytest.approx((expected.x, expected.y), abs=2e-3)
            k = int(np.searchsorted(vertices, c)) - 1
            (ax, ay), (bx, by) = points[k], points[k + 1]
            segment = math.atan2(by - ay, bx - ax)
            upright = segment - math.pi if segment > math.pi / 2 else segment + math.pi if segment < -math.pi / 2 else segment
            assert r == pytest.approx(upright, abs=1e-5)
            checked += 1
    assert checked >= 100
