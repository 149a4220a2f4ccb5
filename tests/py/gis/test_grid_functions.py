"""The grid and transform functions: pixel and world coordinates, bounds,
resolution, the pixel convention, windows and transforms built from
numbers, with their conversions and refusals in order."""
import math

import pytest

import _quarvex as q

T = (1, 0, 0, 0, -1, 10)


def test_xy_and_rowcol_on_a_north_up_grid():
    assert q.xy(T, 0, 0) == (0.5, 9.5)
    assert q.xy(q.AffineTransform(*T), -2, 3) == (3.5, 11.5)
    for point, pixel in [((0.5, 9.5), (0, 0)), ((1.0, 9.0), (1, 1)), ((-0.25, 10.25), (-1, -1)), ((3, 5), (5, 3))]:
        assert q.rowcol(T, *point) == pixel
        assert q.index(T, *point) == pixel
    assert q.rowcol(T, x=1.0, y=9.0) == (1, 1)


def test_rowcol_refuses_singular_grids_and_points_without_a_pixel():
    with pytest.raises(ValueError, match="^InvalidTransform: transform is not invertible$"):
        q.rowcol((1, 2, 0, 2, 4, 0), 0, 0)
    for x, y in [(math.nan, 5), (5, math.nan), (math.inf, 5), (1e300, 5)]:
        for function in (q.rowcol, q.index):
            with pytest.raises(ValueError, match="^InvalidArgument: rowcol coordinates must be finite and within range$"):
                function(T, x, y)


def test_conversions_name_their_argument_in_order():
    with pytest.raises(TypeError, match="^argument 'row'"):
        q.xy(T, 1.5, 0)
    with pytest.raises(TypeError, match="^argument 'x'"):
        q.rowcol("not a transform", "x", 0)
    with pytest.raises(ValueError, match="^InvalidTransform: transform must be AffineTransform or 6-tuple$"):
        q.rowcol([1, 0, 0, 0, -1, 10], 0, 0)
    with pytest.raises(ValueError, match="^InvalidTransform: pixel coordinate produced non-finite world coordinate$"):
        q.xy((1, 0, 0, 0, 1e300, 0), 2**63 - 1, 0)
    with pytest.raises(TypeError):
        q.xy(T, 0)
    assert q.xy.__text_signature__ == "(transform, row, col)" and q.xy.__doc__ is None
    assert q.validate_transform.__text_signature__ == "(transform, *, require_north_up=False)"


def test_array_bounds():
    assert q.array_bounds(2, 3, (1, 0, 0, 0, -1, 0)) == (0.0, -2.0, 3.0, 0.0)
    with pytest.raises(ValueError, match="^InvalidShape: height and width must be positive$"):
        q.array_bounds(0, 10, T)
    with pytest.raises(OverflowError):
        q.array_bounds(-1, 10, T)


def test_pixel_convention_is_the_same_for_every_transform():
    expected = {"default_offset": "center", "corner_offset": "ul", "warnings": [
        {"code": "pixel_convention_explicit",
         "message": "xy uses pixel centers by default; affine coefficients map pixel corners", "field": "transform"}]}
    assert q.pixel_convention(T) == expected
    assert q.pixel_convention((30, 0.5, 5, 0, -30, 9)) == expected
    with pytest.raises(ValueError, match="transform must be AffineTransform or 6-tuple"):
        q.pixel_convention(None)


def test_validate_transform():
    out = q.validate_transform((1, 0.5, 0, 0, -1, 0))
    assert list(out) == ["valid", "rotated_or_sheared", "resolution", "warnings"]
    assert out["valid"] is True and out["rotated_or_sheared"] is True
    assert out["resolution"] == (1.0, math.sqrt(1.25))
    assert [w["code"] for w in out["warnings"]] == ["rotated_or_sheared_transform"]
    with pytest.raises(ValueError, match="^InvalidTransform: rotated_or_sheared_transform: north-up transform required$"):
        q.validate_transform((1, 0.5, 0, 0, -1, 0), require_north_up=True)
    with pytest.raises(TypeError, match="^argument 'require_north_up'"):
        q.validate_transform(T, require_north_up=1)
    assert q.validate_transform((1, 2, 0, 2, 4, 0))["valid"] is True
    assert q.validate_transform(T, require_north_up=True)["warnings"] == []


def test_transforms_from_bounds_and_origin():
    assert q.transform_from_bounds((0, 0, 10, 5), 10, 5) == (1.0, 0.0, 0.0, 0.0, -1.0, 5.0)
    with pytest.raises(ValueError, match=r"^InvalidBounds: bounds order must be \(left, bottom, right, top\)$"):
        q.transform_from_bounds((0, 5, 10, 0), 0, 5)
    with pytest.raises(ValueError, match="^InvalidShape: width and height must be positive$"):
        q.transform_from_bounds((0, 0, 10, 5), 0, 5)
    assert q.transform_from_origin(500000, 4600000, 30, 30) == (30.0, 0.0, 500000.0, 0.0, -30.0, 4600000.0)
    for args in [(500000, 4600000, 30, -30), (0, math.nan, 1, 1), (0, 0, 0, 1)]:
        with pytest.raises(ValueError, match="^InvalidTransform: origin transform requires finite origin and positive pixel sizes$"):
            q.transform_from_origin(*args)


def test_functions_of_a_raster(rasters):
    dem = rasters["dem"]
    info = q.read_raster_info(dem)
    for source in (dem, info):
        assert q.bounds(source) == q.raster_bounds(source) == (500000.0, 4600000.0, 500060.0, 4600050.0)
        assert q.raster_transform(source) == (10.0, 0.0, 500000.0, 0.0, -10.0, 4600050.0)
        assert q.raster_resolution(source) == (10.0, 10.0)
    assert q.window_transform(dem, (0, 0, 0, 0)) == q.raster_transform(dem)
    assert q.window_transform(info, (2, -1, 1, 1)) == (10.0, 0.0, 500020.0, 0.0, -10.0, 4600060.0)
    with pytest.raises(TypeError, match="^argument 'window'"):
        q.window_transform(dem, [0, 0, 1, 1])
    with pytest.raises(TypeError, match="^argument 'window'"):
        q.window_transform("missing.tif", (0, 0, 1))  # a bad window wins over a missing file
    with pytest.raises(FileNotFoundError):
        q.window_transform("missing.tif", (0, 0, 1, 1))
    for function in (q.raster_transform, q.raster_resolution, q.bounds):
        with pytest.raises(ValueError, match="^MissingTransform: missing_transform: raster has no affine transform$"):
            function(rasters["plain"])
    with pytest.raises(ValueError, match="^InvalidArgument: source must be a path or RasterInfo$"):
        q.bounds(None)


def test_window_from_bounds(rasters):
    dem = rasters["dem"]
    out = q.window_from_bounds(dem, (500005.0, 4600000.0, 500025.0, 4600021.0))
    assert list(out) == ["window", "clipped_bounds", "output_transform", "output_shape"]
    assert out["window"] == (0, 2, 3, 3)
    assert out["output_shape"] == (3, 3)
    assert out["clipped_bounds"] == (500000.0, 4600000.0, 500030.0, 4600030.0)
    assert out["output_transform"] == (10.0, 0.0, 500000.0, 0.0, -10.0, 4600030.0)
    # Shape (height, width) against the window's (..., width, height).
    tall = q.window_from_bounds(dem, (499990.0, 4599440.0, 500010.0, 4600050.0), boundless=True)
    assert tall["window"] == (-1, 0, 2, 61) and tall["output_shape"] == (61, 2)
    with pytest.raises(ValueError, match="^MissingCrs: missing_crs: raster has no CRS metadata$"):
        q.window_from_bounds(rasters["plain"], {"bounds": (0, 0, 1, 1), "crs": "EPSG:4326"})
    # A plain tuple on the same raster is not checked for a CRS.
    with pytest.raises(ValueError, match="^MissingTransform"):
        q.window_from_bounds(rasters["plain"], (0, 0, 1, 1))
    with pytest.raises(TypeError, match="^argument 'boundless'"):
        q.window_from_bounds(dem, (0, 0, 1, 1), boundless="yes")
