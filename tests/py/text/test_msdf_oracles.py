"""The baked fields against independent references: FreeType's outlines
measured with shapely's exact point-to-boundary distance, and FreeType's
own rendering against the MSDF decoded the way the viewer draws it."""
import freetype
import numpy as np
import pytest
import shapely

import _quarvex

WORD = "Handgloves"
FONT_SIZE = 48


def flattened_rings(face, char, scale, steps=32):
    """The glyph's contours in bake pixels, y down, curves cut into many
    straight pieces."""
    face.load_char(char, freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_NO_HINTING)
    rings, ring = [], []

    def point(p):
        return (p.x * scale, -p.y * scale)

    def move_to(p, _):
        if ring:
            rings.append(list(ring))
        ring.clear()
        ring.append(point(p))

    def line_to(p, _):
        ring.append(point(p))

    def conic_to(c, p, _):
        (x0, y0), (cx, cy), (x1, y1) = ring[-1], point(c), point(p)
        for t in np.linspace(0, 1, steps + 1)[1:]:
            u = 1 - t
            ring.append((u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1))

    def cubic_to(c1, c2, p, _):
        pts = [ring[-1], point(c1), point(c2), point(p)]
        for t in np.linspace(0, 1, steps + 1)[1:]:
            u = 1 - t
            w = (u ** 3, 3 * u * u * t, 3 * u * t * t, t ** 3)
            ring.append((sum(wi * q[0] for wi, q in zip(w, pts)), sum(wi * q[1] for wi, q in zip(w, pts))))

    face.glyph.outline.decompose(None, move_to, line_to, conic_to, cubic_to)
    if ring:
        rings.append(list(ring))
    return [r for r in rings if len(r) >= 3]


def glyph_shape(rings):
    """Even-odd union of the rings (DejaVu's contours do not overlap) and
    their boundary."""
    area = None
    for r in rings:
        polygon = shapely.Polygon(r).buffer(0)
        area = polygon if area is None else area.symmetric_difference(polygon)
    return area, shapely.MultiLineString(rings)


@pytest.fixture(scope="module")
def baked(dejavu):
    return _quarvex.bake_msdf_atlas([dejavu], WORD, FONT_SIZE)


@pytest.fixture(scope="module")
def face(dejavu):
    return freetype.Face(dejavu)


@pytest.mark.parametrize("char", sorted(set(WORD)))
def test_single_channel_distances_match_the_exact_distance(baked, face, char):
    metrics = baked["metrics"]
    px_range = metrics["px_range"]
    record = metrics["glyphs"][str(ord(char))]
    area, boundary = glyph_shape(flattened_rings(face, char, FONT_SIZE / face.units_per_EM))
    ys, xs = np.mgrid[0:record["h"], 0:record["w"]]
    gx = record["ox"] + xs.ravel() + 0.5
    gy = record["oy"] + ys.ravel() + 0.5
    distance = shapely.distance(boundary, shapely.points(gx, gy))
    inside = shapely.contains_xy(area, gx, gy)
    exact = np.where(inside, distance, -distance)
    cell = baked["sdf_image"][record["y"]:record["y"] + record["h"], record["x"]:record["x"] + record["w"]]
    decoded = (cell.ravel() / 255.0 - 0.5) * px_range
    # Bytes saturate half a range from the edge.
    measurable = np.abs(exact) < px_range / 2 - 0.5
    assert measurable.sum() > 100
    error = np.abs(decoded - exact)[measurable]
    assert error.max() <= px_range / 255 + 0.2, f"worst {error.max():.3f} px"
    clear = np.abs(exact) > 0.2
    assert np.array_equal(decoded[clear] > 0, exact[clear] > 0)


def decoded_coverage(image, record, pen_x4, pen_y4, scale=4):
    """The MSDF drawn at `scale` times the bake size: channels sampled
    bilinearly at each output pixel centre, median, threshold one half."""
    gx = (pen_x4 + 0.5) / scale
    gy = (pen_y4 + 0.5) / scale
    # Atlas texel space: the pen lies at (x - ox, y - oy) on pixel edges.
    sx = record["x"] - record["ox"] + gx - 0.5
    sy = record["y"] - record["oy"] + gy - 0.5
    lo_x, hi_x = record["x"], record["x"] + record["w"] - 1
    lo_y, hi_y = record["y"], record["y"] + record["h"] - 1
    sx = np.clip(sx, lo_x, hi_x)
    sy = np.clip(sy, lo_y, hi_y)
    x0 = np.clip(np.floor(sx).astype(int), lo_x, hi_x - 1)
    y0 = np.clip(np.floor(sy).astype(int), lo_y, hi_y - 1)
    fx = (sx - x0)[..., None]
    fy = (sy - y0)[..., None]
    texels = image.astype(np.float64) / 255.0
    v = ((1 - fx) * (1 - fy) * texels[y0, x0] + fx * (1 - fy) * texels[y0, x0 + 1]
         + (1 - fx) * fy * texels[y0 + 1, x0] + fx * fy * texels[y0 + 1, x0 + 1])
    r, g, b = v[..., 0], v[..., 1], v[..., 2]
    median = np.minimum(np.maximum(r, np.minimum(g, b)), np.maximum(g, b))
    return median >= 0.5


@pytest.mark.parametrize("char", sorted(set(WORD)))
def test_three_channels_drawn_at_four_times_cover_what_freetype_renders(baked, face, char):
    scale = 4
    face.set_char_size(FONT_SIZE * scale * 64)
    face.load_char(char, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_NO_HINTING)
    bitmap = face.glyph.bitmap
    rendered = np.array(bitmap.buffer, dtype=np.uint8).reshape(bitmap.rows, bitmap.pitch)[:, :bitmap.width] >= 128
    left, top = face.glyph.bitmap_left, face.glyph.bitmap_top
    border = 8
    ys, xs = np.mgrid[-border:bitmap.rows + border, -border:bitmap.width + border]
    reference = np.zeros(ys.shape, dtype=bool)
    reference[border:border + bitmap.rows, border:border + bitmap.width] = rendered
    record = baked["metrics"]["glyphs"][str(ord(char))]
    drawn = decoded_coverage(baked["image"], record, xs + left, ys - top, scale)
    union = np.logical_or(drawn, reference).sum()
    iou = np.logical_and(drawn, reference).sum() / union
    assert iou >= 0.97, f"intersection over union {iou:.4f}"
