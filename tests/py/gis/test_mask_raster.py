"""mask_raster: fills, nodata and crops checked against NumPy computations
on the same arrays, the stated polarity, the three source forms and the
refusals."""
import numpy as np
import pytest

from _quarvex import geometry_mask, mask_raster, write_raster

KEYS = ["array", "mask", "info", "mask_polarity", "fill", "nodata", "valid_count", "true_count", "false_count",
        "crop_window", "nodata_per_band", "warnings"]
POLARITIES = ["true_valid", "true_inside", "true_outside"]
EXPLICIT = ("InvalidArgument: mask_polarity_explicit: mask_polarity must be explicit: 'true_valid', "
            "'true_inside', or 'true_outside'")
# Two-unit pixels whose top-left corner is (100, 50).
TRANSFORM = (2.0, 0.0, 100.0, 0.0, -2.0, 50.0)


def raster(dtype=np.float32, bands=3, rows=4, cols=6):
    return np.arange(bands * rows * cols).reshape(bands, rows, cols).astype(dtype)


def checkerboard(rows=4, cols=6):
    return (np.add.outer(np.arange(rows), np.arange(cols)) % 2).astype(bool)


def georeferenced(array, **info):
    return {"array": array, "info": dict({"width": array.shape[-1], "height": array.shape[-2],
                                          "band_count": array.shape[0], "transform": TRANSFORM,
                                          "crs_authority": {"name": "EPSG", "code": "3857"}}, **info)}


def failure(error, *args, **kwargs):
    with pytest.raises(error) as caught:
        mask_raster(*args, **kwargs)
    return str(caught.value)


@pytest.mark.parametrize("mask", [np.ones((4, 6), bool), np.zeros((4, 6), bool), checkerboard()])
@pytest.mark.parametrize("polarity", [{}, {"mask_polarity": None}, {"mask_polarity": "TRUE_VALID"},
                                      {"mask_polarity": "valid"}, {"mask_polarity": " true_inside"}])
def test_the_polarity_must_be_named(mask, polarity):
    assert failure(ValueError, raster(), mask, **polarity) == EXPLICIT


def test_the_three_names_give_the_same_pixels():
    results = [mask_raster(raster(), checkerboard(), mask_polarity=name, fill=-9) for name in POLARITIES]
    assert [r["mask_polarity"] for r in results] == POLARITIES
    for result in results:
        assert list(result) == KEYS
        assert np.array_equal(result["array"], results[0]["array"])
        assert np.array_equal(result["mask"], results[0]["mask"])
        counts = ("valid_count", "true_count", "false_count")
        assert [result[k] for k in counts] == [results[0][k] for k in counts] == [36, 36, 36]


@pytest.mark.parametrize("mask", [checkerboard().astype(np.uint8), checkerboard().tolist(), True])
def test_only_bool_arrays_are_masks(mask):
    assert "mask" in failure(TypeError, raster(), mask, mask_polarity="true_valid")


@pytest.mark.parametrize("shape", [(4, 6), (1, 4, 6)])
def test_one_plane_applies_to_every_band(shape):
    source, plane = raster(), checkerboard()
    result = mask_raster(source, plane.reshape(shape), mask_polarity="true_inside", fill=-1)
    expected_mask = np.broadcast_to(plane, source.shape)
    assert np.array_equal(result["mask"], expected_mask)
    assert np.array_equal(result["array"], np.where(expected_mask, source, np.float32(-1)))
    assert result["valid_count"] == result["true_count"] == 3 * plane.sum()
    assert result["false_count"] == source.size - 3 * plane.sum()


def test_a_mask_per_band():
    source = raster(np.int16)
    mask = np.stack([checkerboard(), ~checkerboard(), np.ones((4, 6), bool)])
    result = mask_raster(source, mask, mask_polarity="true_valid", nodata=[-1, -2, -3])
    assert np.array_equal(result["array"], np.where(mask, source, np.array([-1, -2, -3], np.int16)[:, None, None]))
    assert result["array"].dtype == np.int16 and result["valid_count"] == mask.sum() == 12 + 12 + 24


@pytest.mark.parametrize("shape, text", [
    ((2, 4, 6), "[2, 4, 6]"), ((4, 5), "[4, 5]"), ((6, 4), "[6, 4]"), ((1, 1, 4, 6), "[1, 1, 4, 6]"), ((), "[]"),
])
def test_mask_shapes_that_do_not_fit(shape, text):
    mask = np.ones(shape, bool)
    assert failure(ValueError, raster(), mask, mask_polarity="true_valid") == (
        f"ShapeMismatch: shape_mismatch: mask shape {text} is not compatible with raster shape (3, 4, 6)")


@pytest.mark.parametrize("dtype, fill", [(np.uint8, 200), (np.int16, -7), (np.uint32, 4000000000),
                                         (np.float32, -1), (np.float32, np.nan), (np.float64, 0.1)])
def test_a_fill_replaces_every_masked_out_element(dtype, fill):
    source = raster(dtype)
    result = mask_raster(source, checkerboard(), mask_polarity="true_valid", fill=fill)
    expected = np.where(checkerboard(), source, np.array(fill).astype(dtype))
    assert result["array"].dtype == dtype
    np.testing.assert_array_equal(result["array"], expected)
    assert isinstance(result["fill"], float) and (result["fill"] == fill or np.isnan(fill))
    assert result["nodata"] == [None] * 3


def test_without_a_fill_nodata_replaces_and_a_band_without_nodata_keeps_its_values():
    source = raster()
    result = mask_raster(georeferenced(source, nodata_per_band=[-5.0, None, 7.0]), checkerboard(),
                         mask_polarity="true_valid")
    plane = checkerboard()
    assert np.array_equal(result["array"][0], np.where(plane, source[0], -5))
    assert np.array_equal(result["array"][1], source[1])
    assert np.array_equal(result["array"][2], np.where(plane, source[2], 7))
    assert result["fill"] is None and result["nodata"] == result["nodata_per_band"] == [-5.0, None, 7.0]
    # One value in the description stands for every band.
    single = mask_raster(georeferenced(source, nodata_per_band=[-5.0]), plane, mask_polarity="true_valid")
    assert single["nodata"] == [-5.0] * 3
    assert np.array_equal(single["array"], np.where(plane, source, np.float32(-5)))


def test_the_source_array_is_not_changed():
    source = raster()
    before = source.copy()
    mask_raster(source, checkerboard(), mask_polarity="true_valid", fill=0)
    assert np.array_equal(source, before)


@pytest.mark.parametrize("nodata", [5, 5.0, np.float32(5), [5, 5, 5], (5.0, 5.0, 5.0)])
def test_one_nodata_for_every_band(nodata):
    result = mask_raster(raster(), checkerboard(), mask_polarity="true_valid", nodata=nodata)
    assert result["nodata"] == result["nodata_per_band"] == result["info"]["nodata_per_band"] == [5.0, 5.0, 5.0]
    assert np.array_equal(result["array"], np.where(checkerboard(), raster(), np.float32(5)))


@pytest.mark.parametrize("kwargs, message", [
    ({"nodata": [1, 2]}, "InvalidNodata: invalid_nodata: nodata length 2 does not match band count 3"),
    ({"nodata": []}, "InvalidNodata: invalid_nodata: nodata length 0 does not match band count 3"),
    ({"nodata": "0"}, "InvalidNodata: invalid_nodata: nodata must be a scalar or per-band list"),
    ({"nodata": {"a": 1}}, "InvalidNodata: invalid_nodata: nodata must be a scalar or per-band list"),
    ({"nodata": [1, "x", 3]}, "InvalidNodata: invalid_nodata: nodata list values must be numeric or None"),
    ({"fill": "x"}, "InvalidArgument: invalid_argument: fill must be numeric"),
    ({"fill": [1]}, "InvalidArgument: invalid_argument: fill must be numeric"),
])
def test_fill_and_nodata_refusals(kwargs, message):
    assert failure(ValueError, raster(), checkerboard(), mask_polarity="true_valid", **kwargs) == message


@pytest.mark.parametrize("kwargs, message", [
    ({"nodata": -1}, "InvalidNodata: invalid_nodata: nodata value -1 does not fit uint8"),
    ({"nodata": [None, 256, None]}, "InvalidNodata: invalid_nodata: nodata value 256 does not fit uint8"),
    ({"fill": -1}, "InvalidArgument: invalid_argument: fill value -1 does not fit uint8"),
    ({"fill": 1.5}, "InvalidArgument: invalid_argument: fill value 1.5 does not fit uint8"),
])
def test_values_that_do_not_fit_the_dtype(kwargs, message):
    assert failure(ValueError, raster(np.uint8), checkerboard(), mask_polarity="true_valid", **kwargs) == message


def test_refusals_in_argument_order():
    # The nodata comes before the polarity, the polarity before the mask's shape.
    assert failure(ValueError, raster(), np.ones((2, 2), bool), nodata="0") == (
        "InvalidNodata: invalid_nodata: nodata must be a scalar or per-band list")
    assert failure(ValueError, raster(), np.ones((2, 2), bool), mask_polarity="x") == EXPLICIT
    assert "crop" in failure(TypeError, [1, 2], np.ones((2, 2), bool), crop=None)
    # The source comes before the polarity.
    assert failure(TypeError, [1, 2], np.ones((2, 2), bool)) == "UnsupportedDType: expected a NumPy ndarray"


@pytest.mark.parametrize("keyword, value", [("crop", None), ("crop", 1), ("crop", "yes"), ("mask_polarity", 1),
                                            ("mask_polarity", b"true_valid")])
def test_argument_types(keyword, value):
    kwargs = dict({"mask_polarity": "true_valid"}, **{keyword: value})
    assert keyword in failure(TypeError, raster(), checkerboard(), **kwargs)


def test_positional_and_keyword_forms():
    result = mask_raster(source=raster(), mask=checkerboard(), mask_polarity="true_valid")
    assert result["valid_count"] == 36
    with pytest.raises(TypeError):
        mask_raster(raster(), checkerboard(), "true_valid")
    with pytest.raises(TypeError):
        mask_raster(raster(), checkerboard(), polarity="true_valid")


def test_without_a_crop_there_is_no_window_and_no_warning():
    result = mask_raster(georeferenced(raster()), checkerboard(), mask_polarity="true_valid", crop=np.bool_(False))
    assert result["crop_window"] is None and result["warnings"] == []
    assert result["array"].shape == (3, 4, 6) and result["info"]["transform"] == TRANSFORM
    assert result["info"]["bounds"] == (100.0, 42.0, 112.0, 50.0)


def test_a_crop_that_retains_nothing():
    result = mask_raster(georeferenced(raster(np.uint16)), np.zeros((4, 6), bool), mask_polarity="true_valid",
                         crop=True)
    assert result["array"].shape == result["mask"].shape == (3, 0, 0)
    assert result["array"].dtype == np.uint16 and result["mask"].dtype == np.bool_
    assert result["crop_window"] == (0, 0, 0, 0)
    assert (result["valid_count"], result["true_count"], result["false_count"]) == (0, 0, 0)
    assert result["warnings"] == [{"code": "empty_raster", "message": "empty_raster: mask retains no pixels",
                                   "field": "mask"}]
    info = result["info"]
    assert (info["width"], info["height"], info["band_count"], info["bounds"]) == (0, 0, 3, None)
    assert info["transform"] == TRANSFORM and info["resolution"] == (2.0, 2.0)


def test_a_crop_to_one_pixel_of_a_georeferenced_raster():
    source = raster()
    mask = np.zeros((4, 6), bool)
    mask[3, 5] = True
    result = mask_raster(georeferenced(source), mask, mask_polarity="true_valid", crop=True)
    assert result["crop_window"] == (5, 3, 1, 1) and result["warnings"] == []
    assert result["array"].shape == result["mask"].shape == (3, 1, 1)
    assert np.array_equal(result["array"][:, 0, 0], source[:, 3, 5]) and result["mask"].all()
    info = result["info"]
    # The pixel's top-left corner: x = 100 + 5·2, y = 50 − 3·2.
    assert info["transform"] == (2.0, 0.0, 110.0, 0.0, -2.0, 44.0)
    assert info["bounds"] == (110.0, 42.0, 112.0, 44.0) and info["resolution"] == (2.0, 2.0)
    assert (info["width"], info["height"], info["crs_authority"]) == (1, 1, {"name": "EPSG", "code": "3857"})


def test_a_crop_spans_the_kept_pixels_of_every_band():
    source = raster(np.int32)
    mask = np.zeros((3, 4, 6), bool)
    mask[0, 1, 2] = mask[2, 3, 4] = mask[1, 2, 3] = True
    result = mask_raster(georeferenced(source), mask, mask_polarity="true_valid", crop=True, fill=-1)
    rows, cols = slice(1, 4), slice(2, 5)
    assert result["crop_window"] == (2, 1, 3, 3)
    assert np.array_equal(result["mask"], mask[:, rows, cols])
    assert np.array_equal(result["array"], np.where(mask, source, -1)[:, rows, cols])
    assert result["valid_count"] == result["true_count"] == 3 and result["false_count"] == 24
    assert result["info"]["transform"] == (2.0, 0.0, 104.0, 0.0, -2.0, 48.0)
    assert result["info"]["bounds"] == (104.0, 42.0, 110.0, 48.0)


def test_a_crop_of_a_rotated_grid_takes_the_envelope_of_its_corners():
    rotated = (1.0, 0.5, 10.0, 0.5, -1.0, 20.0)
    mask = np.zeros((4, 6), bool)
    mask[1:3, 2:4] = True
    result = mask_raster(georeferenced(raster(), transform=rotated), mask, mask_polarity="true_valid", crop=True)
    a, b, c, d, e, f = result["info"]["transform"]
    assert (a, b, d, e) == (1.0, 0.5, 0.5, -1.0) and (c, f) == (10 + 2 + 0.5, 20 + 1 - 1)
    corners = [(a * x + b * y + c, d * x + e * y + f) for x, y in [(0, 0), (2, 0), (0, 2), (2, 2)]]
    xs, ys = zip(*corners)
    assert result["info"]["bounds"] == (min(xs), min(ys), max(xs), max(ys))
    assert result["info"]["resolution"] == pytest.approx((np.hypot(1, 0.5), np.hypot(0.5, 1)))


def test_a_bare_two_dimensional_array():
    source = np.arange(12, dtype=np.float64).reshape(3, 4)
    result = mask_raster(source, source > 5, mask_polarity="true_valid", fill=0)
    assert result["array"].shape == result["mask"].shape == (1, 3, 4)
    assert np.array_equal(result["array"][0], np.where(source > 5, source, 0))
    info = result["info"]
    assert (info["driver"], info["path"], info["transform"], info["crs_authority"]) == ("memory", "", None, None)
    assert (info["width"], info["height"], info["band_count"], info["dtype_per_band"]) == (4, 3, 1, ["float64"])


def test_dict_sources():
    source = np.zeros((3, 4), np.uint8)
    assert failure(ValueError, {"array": source, "info": {"width": 5, "height": 3}}, source > 0,
                   mask_polarity="true_valid") == (
        "ShapeMismatch: shape_mismatch: source info shape 5x3 does not match array shape 4x3")
    assert failure(ValueError, {"array": source, "info": None}, source > 0, mask_polarity="true_valid") == (
        "InvalidArgument: invalid_argument: raster info must be RasterInfo or dict")
    assert failure(TypeError, {"info": {"width": 4, "height": 3}}, source > 0, mask_polarity="true_valid") == (
        "UnsupportedDType: expected a NumPy ndarray")
    plain = mask_raster({"array": source}, source == 0, mask_polarity="true_valid")
    assert plain["info"]["driver"] == "memory" and plain["array"].shape == (1, 3, 4)


def test_a_geometry_mask_passes_straight_in():
    target = {"width": 4, "height": 4, "transform": (1.0, 0.0, 0.0, 0.0, -1.0, 4.0),
              "crs_authority": {"name": "EPSG", "code": "4326"}}
    square = {"type": "FeatureCollection", "crs": {"type": "name", "properties": {"name": "EPSG:4326"}},
              "features": [{"type": "Feature", "properties": {}, "geometry": {
                  "type": "Polygon", "coordinates": [[[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]]]}}]}
    made = geometry_mask(square, target, invert=True)
    source = np.arange(16, dtype=np.float32).reshape(1, 4, 4)
    result = mask_raster({"array": source, "info": target}, made["mask"], mask_polarity=made["mask_polarity"],
                         fill=-1)
    assert result["mask_polarity"] == "true_outside"
    assert np.array_equal(result["array"][0], np.where(made["mask"], source[0], -1))
    assert result["valid_count"] == made["true_count"] == 12


def test_a_geotiff_source_keeps_its_path_crs_and_transform(tmp_path):
    path = tmp_path / "bands.tif"
    source = raster(np.int16)
    write_raster(str(path), source, crs="EPSG:3857", transform=TRANSFORM, nodata=-100)
    mask = np.zeros((4, 6), bool)
    mask[1:3, 1:4] = True
    whole = mask_raster(str(path), mask, mask_polarity="true_valid")
    info = whole["info"]
    assert (info["path"], info["driver"], info["transform"]) == (str(path), "GTiff", TRANSFORM)
    assert info["crs_authority"] == {"name": "EPSG", "code": "3857"}
    assert whole["nodata"] == [-100.0] * 3 and info["dtype_per_band"] == ["int16"] * 3
    assert np.array_equal(whole["array"], np.where(mask, source, np.int16(-100)))
    cropped = mask_raster(str(path), mask, mask_polarity="true_valid", crop=True)
    assert cropped["crop_window"] == (1, 1, 3, 2) and cropped["info"]["path"] == str(path)
    assert cropped["info"]["transform"] == (2.0, 0.0, 102.0, 0.0, -2.0, 48.0)
    assert np.array_equal(cropped["array"], source[:, 1:3, 1:4])
    missing = tmp_path / "missing.tif"
    assert failure(FileNotFoundError, str(missing), mask, mask_polarity="true_valid") == (
        f"NotFound: path not found: {missing}")
