"""Resampling and alignment within one CRS, and grid comparison: the order
in which argument errors win, resolution targets that set pixel counts,
shape targets that scale the transform, and alignment onto a target grid."""
import numpy as np
import pytest

import _quarvex as q

OPERATION_KEYS = ["array", "info", "resampling", "diagnostics"]
REQUIRED = "^resampling_required: resampling_required: resampling method is required$"
MAGNITUDES = "^InvalidArgument: resolution target must contain positive finite magnitudes$"


def test_text_signatures():
    signatures = {q.resample_raster: "(source, shape_or_resolution, *, method=None)",
                  q.align_raster_to: "(source, target_info, *, resampling=None)",
                  q.align_raster_grid: "(source, target_info, *, resampling=None)",
                  q.assert_grid_compatible: "(left, right, *, compare_nodata=True)"}
    for function, signature in signatures.items():
        assert function.__text_signature__ == signature and function.__doc__ is None


def test_resample_an_array():
    array = np.arange(6, dtype=np.float32).reshape(1, 2, 3)
    with pytest.raises(ValueError, match=REQUIRED):
        q.resample_raster(array, (2, 3))
    out = q.resample_raster(array, (2, 3), method=" Nearest ")
    assert list(out) == OPERATION_KEYS
    assert out["resampling"] == "nearest" and out["diagnostics"] == []
    np.testing.assert_array_equal(out["array"], array)
    assert out["info"]["path"] == "" and out["info"]["transform"] is None
    assert [w["code"] for w in out["info"]["warnings"]] == ["missing_crs", "missing_transform", "not_georeferenced"]
    doubled = q.resample_raster(array[0], (4, 6), method="nearest")["array"]
    assert doubled.shape == (1, 4, 6) and doubled[0, 3, 5] == 5
    with pytest.raises(ValueError, match="^MissingTransform: missing_transform: array sources need an affine "
                                         "transform for resolution targets$"):
        q.resample_raster(array, 10.0, method="nearest")
    with pytest.raises(ValueError, match="^InvalidShape: target shape must be positive$"):
        q.resample_raster(array, (0, 3), method="nearest")
    # The method is checked before the shape, the target before the method.
    with pytest.raises(ValueError, match=REQUIRED):
        q.resample_raster(array, (0, 3))
    with pytest.raises((TypeError, ValueError)) as raised:
        q.resample_raster(array, "big")
    assert "resampling_required" not in str(raised.value)
    with pytest.raises(TypeError, match="^argument 'method'"):
        q.resample_raster(array, (2, 3), method=1)
    # Metadata counts bands in 16 bits: no wrapped count is reported.
    with pytest.raises(ValueError, match="^InvalidShape: array shape is too large for raster metadata$"):
        q.resample_raster(np.zeros((70000, 1, 1), dtype=np.uint8), (1, 1), method="nearest")


def test_an_unsupported_array_is_a_source_of_the_wrong_type():
    with pytest.raises(ValueError, match="^InvalidArgument: source must be a path, RasterInfo, or source dict$"):
        q.resample_raster(np.zeros((2, 2), dtype=np.complex64), (2, 2), method="nearest")


def test_resolution_sets_the_pixel_counts(warp_rasters):
    out = q.resample_raster(warp_rasters["grid100"], (30.0, 30.0), method="bilinear")
    info = out["info"]
    assert out["array"].shape == (1, 17, 34) and (info["width"], info["height"]) == (34, 17)
    a, b, c, d, e, f = info["transform"]
    assert (a, e) == pytest.approx((1000 / 34, -500 / 17)) and (b, d, c, f) == (0, 0, 500000, 4600000)
    assert info["bounds"] == pytest.approx((500000, 4599500, 501000, 4600000))
    assert info["crs_authority"] == {"name": "EPSG", "code": "32633"}
    for resolution in ((10.0, -10.0), (0.0, 10.0), (float("nan"), 1.0), float("inf")):
        with pytest.raises(ValueError, match=MAGNITUDES):
            q.resample_raster(warp_rasters["grid100"], resolution, method="nearest")


def test_shape_targets_scale_the_transform(warp_rasters):
    out = q.resample_raster({"path": warp_rasters["rotated"], "categorical": True}, (2, 2), method="bilinear")
    assert out["info"]["transform"] == (20.0, 4.0, 500000.0, 2.0, -20.0, 4600000.0)
    with pytest.raises(ValueError, match="^InvalidTransform: rotated_or_sheared_transform: resolution resampling "
                                         "requires a north-up grid$"):
        q.resample_raster(warp_rasters["rotated"], 10.0, method="nearest")


def test_align_to_its_own_grid_returns_its_pixels(warp_rasters):
    path = warp_rasters["nodata0"]
    for function in (q.align_raster_to, q.align_raster_grid):
        out = function(path, q.read_raster_info(path), resampling="nearest")
        assert list(out) == OPERATION_KEYS and out["diagnostics"] == []
        np.testing.assert_array_equal(out["array"], q.read_raster(path)["array"])
        assert out["array"].dtype == np.uint8


def test_align_onto_another_grid_reports_the_differences(warp_rasters):
    out = q.align_raster_to(warp_rasters["grid100"], warp_rasters["extent10x4"], resampling="nearest")
    assert out["array"].shape == (1, 2, 5)
    assert out["info"]["transform"] == (2.0, 0.0, 500000.0, 0.0, -2.0, 4600004.0)
    assert [w["code"] for w in out["diagnostics"]] == ["shape_mismatch", "transform_mismatch", "resolution_mismatch",
                                                       "bounds_mismatch"]
    # Row 0 lies above the source (fill 0), row 1 in its first pixel row.
    np.testing.assert_array_equal(out["array"][0], [[0, 0, 0, 0, 0], [0, 0, 0, 0, 0]])


def test_align_errors_in_order(warp_rasters):
    with pytest.raises(ValueError, match="^InvalidArgument: categorical_resampling_requires_nearest: categorical "
                                         "rasters require nearest resampling$"):
        q.align_raster_to({"path": warp_rasters["nodata0"], "categorical": True}, warp_rasters["nodata0"],
                          resampling="bilinear")
    with pytest.raises(ValueError, match="^CrsMismatch: crs_mismatch: align_raster_to does not reproject rasters$"):
        q.align_raster_grid(warp_rasters["nodata0"], warp_rasters["geo4x2"], resampling="nearest")
    with pytest.raises(ValueError, match="^MissingCrs: missing_crs: raster has no CRS metadata$"):
        q.align_raster_to(warp_rasters["nocrs"], warp_rasters["nodata0"], resampling="nearest")
    with pytest.raises(ValueError, match=REQUIRED):
        q.align_raster_to(warp_rasters["nodata0"], warp_rasters["nodata0"])
    with pytest.raises(ValueError, match="^InvalidArgument: source must be a path or RasterInfo$"):
        q.align_raster_to(warp_rasters["nodata0"], {"path": warp_rasters["nodata0"]}, resampling="nearest")


def test_assert_grid_compatible(warp_rasters):
    same = q.assert_grid_compatible(warp_rasters["nodata0"], warp_rasters["nodata0"])
    assert list(same) == ["compatible", "diagnostics"] and same == {"compatible": True, "diagnostics": []}
    differing = q.assert_grid_compatible(warp_rasters["nodata0"], warp_rasters["nodata1"])
    assert differing["compatible"] is False
    assert [w["code"] for w in differing["diagnostics"]] == ["nodata_mismatch"]
    assert q.assert_grid_compatible(warp_rasters["nodata0"], warp_rasters["nodata1"], compare_nodata=False) == same
    one_crs = q.assert_grid_compatible(warp_rasters["nocrs"], warp_rasters["nodata0"], compare_nodata=False)
    assert one_crs["diagnostics"][0] == {"code": "crs_mismatch", "field": "crs",
                                         "message": "one raster has CRS metadata and the other does not"}
    other_crs = q.assert_grid_compatible(warp_rasters["geo4x2"], warp_rasters["nodata0"])
    assert other_crs["diagnostics"][0]["message"] == "source and target CRS differ"
    with pytest.raises(TypeError, match="^argument 'compare_nodata'"):
        q.assert_grid_compatible(warp_rasters["nodata0"], warp_rasters["nodata0"], compare_nodata=None)
