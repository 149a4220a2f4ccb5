"""geometry_mask: masks predicted cell by cell from the geometry (a cell is
covered when its centre lies in the polygon, or under all_touched when the
polygon meets the closed cell), the stated polarity, counts and refusals."""
from fractions import Fraction

import numpy as np
import pytest

from _quarvex import geometry_mask

EPSG4326 = {"type": "name", "properties": {"name": "EPSG:4326"}}
# The 4 × 4 north-up grid of one-unit cells whose top-left corner is (0, 4).
TARGET = {"width": 4, "height": 4, "transform": (1.0, 0.0, 0.0, 0.0, -1.0, 4.0),
          "crs_authority": {"name": "EPSG", "code": "4326"}}
LOWER_LEFT = [[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]]
POLARITY_WARNING = [{"code": "mask_polarity_explicit", "message": "mask polarity is explicit",
                     "field": "mask_polarity"}]
KEYS = ["mask", "info", "mask_polarity", "true_count", "false_count", "crop_window", "warnings"]


def collection(*rings, crs=EPSG4326):
    features = [{"type": "Feature", "properties": {}, "geometry": {"type": "Polygon", "coordinates": [ring]}}
                for ring in rings]
    return {"type": "FeatureCollection", "features": features, "crs": crs}


def cells(rows, cols, shape=(4, 4)):
    out = np.zeros(shape, bool)
    out[rows[0]:rows[1] + 1, cols[0]:cols[1] + 1] = True
    return out


def centre_inside(ring, x, y):
    """Even-odd test of a point no edge passes through."""
    inside = False
    for (x0, y0), (x1, y1) in zip(ring, ring[1:]):
        if (y0 > y) != (y1 > y) and x < x0 + Fraction(y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def test_the_lower_left_square_by_the_centre_rule_and_every_touched_cell():
    result = geometry_mask(collection(LOWER_LEFT), TARGET)
    assert list(result) == KEYS
    mask = result["mask"]
    assert mask.dtype == np.bool_ and mask.shape == (4, 4)
    assert np.array_equal(mask, cells((2, 3), (0, 1))), mask
    assert (result["mask_polarity"], result["true_count"], result["false_count"]) == ("true_inside", 4, 12)
    assert result["crop_window"] is None and result["warnings"] == POLARITY_WARNING
    touched = geometry_mask(collection(LOWER_LEFT), TARGET, all_touched=True)
    assert np.array_equal(touched["mask"], cells((1, 3), (0, 2))), touched["mask"]
    assert (touched["true_count"], touched["false_count"]) == (9, 7)


def test_a_triangle_matches_its_cell_centres():
    # No edge of the triangle passes through a cell centre (8x + 7y = 56
    # never holds at half-integers), so the centre rule decides every cell.
    ring = [[0, 0], [7, 0], [0, 8], [0, 0]]
    target = dict(TARGET, width=8, height=8, transform=(1.0, 0.0, 0.0, 0.0, -1.0, 8.0))
    expected = np.array([[centre_inside(ring, Fraction(2 * col + 1, 2), 8 - Fraction(2 * row + 1, 2))
                          for col in range(8)] for row in range(8)])
    result = geometry_mask(collection(ring), target)
    assert np.array_equal(result["mask"], expected), result["mask"]
    assert result["true_count"] == expected.sum() and result["false_count"] == 64 - expected.sum()


@pytest.mark.parametrize("polarity, invert, inside, reported", [
    ("true_inside", False, True, "true_inside"),
    ("true_inside", True, False, "true_outside"),
    ("true_outside", False, False, "true_outside"),
    ("true_outside", True, True, "true_inside"),
])
def test_polarity_and_invert(polarity, invert, inside, reported):
    covered = cells((2, 3), (0, 1))
    result = geometry_mask(collection(LOWER_LEFT), TARGET, mask_polarity=polarity, invert=np.bool_(invert))
    assert np.array_equal(result["mask"], covered if inside else ~covered), result["mask"]
    assert result["mask_polarity"] == reported
    assert result["true_count"] == (4 if inside else 12) and result["true_count"] + result["false_count"] == 16
    assert result["warnings"] == POLARITY_WARNING


@pytest.mark.parametrize("invert", [False, True])
def test_geometries_covering_no_cell(invert):
    far = [[10, 10], [12, 10], [12, 12], [10, 12], [10, 10]]
    result = geometry_mask(collection(far), TARGET, invert=invert)
    assert np.array_equal(result["mask"], np.full((4, 4), invert))
    assert (result["true_count"], result["false_count"]) == ((16, 0) if invert else (0, 16))


def test_the_description_is_one_uint8_band_without_nodata():
    # A template raster of three bands with nodata each is a usable target.
    target = dict(TARGET, band_count=3, dtype_per_band=["float32"] * 3, nodata_per_band=[-1.0, -2.0, None])
    info = geometry_mask(collection(LOWER_LEFT), target)["info"]
    assert (info["band_count"], info["dtype_per_band"], info["nodata_per_band"]) == (1, ["uint8"], [None])
    assert (info["width"], info["height"], info["transform"]) == (4, 4, (1.0, 0.0, 0.0, 0.0, -1.0, 4.0))
    assert info["bounds"] == (0.0, 0.0, 4.0, 4.0) and info["is_georeferenced"] is True


@pytest.mark.parametrize("polarity", ["true_valid", "TRUE_INSIDE", " true_inside", "true_inside ", ""])
def test_unknown_polarities(polarity):
    with pytest.raises(ValueError) as caught:
        geometry_mask(collection(LOWER_LEFT), TARGET, mask_polarity=polarity)
    assert str(caught.value) == (
        "InvalidArgument: mask_polarity_explicit: mask_polarity must be 'true_inside' or 'true_outside'")


@pytest.mark.parametrize("keyword, value", [("mask_polarity", None), ("mask_polarity", 1), ("invert", 1),
                                            ("all_touched", None)])
def test_argument_types(keyword, value):
    with pytest.raises(TypeError, match=keyword):
        geometry_mask(collection(LOWER_LEFT), TARGET, **{keyword: value})


def test_the_target_and_the_source_are_reported_before_the_polarity():
    with pytest.raises(ValueError) as caught:
        geometry_mask(collection(LOWER_LEFT), "not a description", mask_polarity="true_valid")
    assert str(caught.value) == "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict"
    with pytest.raises(ValueError) as caught:
        geometry_mask(object(), TARGET, mask_polarity="true_valid")
    assert str(caught.value) == "InvalidGeometry: invalid_geometry: GeoJSON values must be JSON-compatible"
    # The grid and the CRS agreement come after the polarity.
    with pytest.raises(ValueError) as caught:
        geometry_mask(collection(LOWER_LEFT), dict(TARGET, width=0), mask_polarity="true_valid")
    assert "mask_polarity_explicit" in str(caught.value)
    with pytest.raises(ValueError) as caught:
        geometry_mask(collection(LOWER_LEFT), dict(TARGET, width=0))
    assert str(caught.value) == "InvalidArgument: invalid_argument: target width and height must be positive"
    with pytest.raises(ValueError) as caught:
        geometry_mask(collection(LOWER_LEFT, crs={"type": "name", "properties": {"name": "EPSG:3857"}}), TARGET)
    assert str(caught.value) == "CrsMismatch: crs_mismatch: source CRS EPSG:3857 does not match target CRS EPSG:4326"


def test_positional_and_keyword_forms():
    by_keyword = geometry_mask(geometries=collection(LOWER_LEFT), target_info=TARGET)
    assert np.array_equal(by_keyword["mask"], cells((2, 3), (0, 1)))
    with pytest.raises(TypeError):
        geometry_mask(collection(LOWER_LEFT), TARGET, False)
    with pytest.raises(TypeError):
        geometry_mask(collection(LOWER_LEFT), TARGET, polarity="true_inside")


def test_a_grid_too_large_to_burn_is_refused_before_anything_is_allocated():
    huge = dict(TARGET, width=70000, height=70000)
    with pytest.raises(ValueError) as caught:
        geometry_mask(collection(LOWER_LEFT), huge)
    assert str(caught.value) == (
        "InvalidArgument: invalid_argument: target grid of 70000x70000 cells is too large to rasterise")
