import _quarvex


def test_transform_failed_is_a_documented_runtime_error():
    assert issubclass(_quarvex.TransformFailed, RuntimeError)
    assert _quarvex.TransformFailed.__doc__ == (
        "Raised when raster reprojection cannot transform one or more coordinates. Exposes stable .count (int), "
        ".first_pixel ((row, col) tuple), .src_crs (str), .dst_crs (str), and .policy (str) attributes so callers "
        "never parse text.")
