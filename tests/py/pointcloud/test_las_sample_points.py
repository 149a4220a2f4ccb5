"""Sample points of whole LAS files through read_laz_points_info and
read_laz_point_attributes, checked against laspy reading the same file."""

import laspy
import numpy as np
import pytest

import _quarvex as q


def write_las(path, n, point_format, classes=None):
    header = laspy.LasHeader(point_format=point_format, version="1.4" if point_format >= 6 else "1.2")
    header.scales = np.array([0.01, 0.01, 0.01])
    header.offsets = np.array([1000.0, 0.0, 0.0])
    las = laspy.LasData(header)
    i = np.arange(n, dtype=np.float64)
    las.x, las.y, las.z = 1000.0 + i, 2 * i, 0.5 * i
    las.intensity = (100 + i).astype(np.uint16)
    if classes is not None:
        las.classification = np.asarray(classes, dtype=np.uint8)
    if "red" in las.point_format.dimension_names:
        las.red = las.green = las.blue = np.full(n, 0x8000, dtype=np.uint16)
    las.write(str(path))
    return laspy.read(str(path))


@pytest.mark.parametrize("n, point_format, has_rgb", [(2, 6, False), (2, 7, True), (5, 3, True), (0, 7, False)])
def test_points_info(tmp_path, n, point_format, has_rgb):
    expected = write_las(tmp_path / "f.las", n, point_format)
    count, coords, rgb = q.read_laz_points_info(str(tmp_path / "f.las"))
    kept = min(n, 3)
    assert count == n and rgb is has_rgb
    assert coords == [v for k in range(kept) for v in (expected.x[k], expected.y[k], expected.z[k])]


@pytest.mark.parametrize("point_format", [1, 6, 8])
def test_point_attributes_match_laspy(tmp_path, point_format):
    expected = write_las(tmp_path / "f.las", 4, point_format, classes=[2, 6, 9, 31 if point_format < 6 else 200])
    got = q.read_laz_point_attributes(str(tmp_path / "f.las"), sample_count=10)
    assert list(got) == ["point_count", "coords", "has_rgb", "intensities", "classifications"]
    assert got["point_count"] == 4
    assert got["coords"] == [v for k in range(4) for v in (expected.x[k], expected.y[k], expected.z[k])]
    assert got["intensities"] == list(expected.intensity)
    assert got["classifications"] == list(expected.classification)
    assert got["has_rgb"] is (point_format == 8)


def test_many_samples_with_repeating_values_match_laspy(tmp_path):
    # Enough points that equal ints share objects in the lists; values
    # repeat near and far, every intensity among them.
    n = 70_000
    header = laspy.LasHeader(point_format=1, version="1.2")
    header.scales = np.array([0.5, 0.5, 0.5])
    header.offsets = np.array([0.0, 0.0, 0.0])
    las = laspy.LasData(header)
    rng = np.random.default_rng(5)
    las.X = rng.integers(-3, 3, n).astype(np.int32)
    las.Y = np.arange(n, dtype=np.int32) % 5000
    las.Z = rng.integers(-2**31, 2**31 - 1, n).astype(np.int32)
    las.intensity = (np.arange(n) % 65536).astype(np.uint16)
    las.classification = rng.integers(0, 32, n).astype(np.uint8)
    las.write(str(tmp_path / "f.las"))
    got = q.read_laz_point_attributes(str(tmp_path / "f.las"), n)
    coords = np.stack([las.x, las.y, las.z], axis=1).ravel()
    assert all(type(v) is float for v in got["coords"][:9])
    assert got["coords"] == coords.tolist()
    assert got["intensities"] == las.intensity.tolist()
    assert got["classifications"] == np.asarray(las.classification).tolist()
    assert all(type(v) is int for v in got["intensities"][-5:] + got["classifications"][-5:])


def test_a_sample_count_of_zero_reads_nothing(tmp_path):
    write_las(tmp_path / "f.las", 4, 7)
    got = q.read_laz_point_attributes(str(tmp_path / "f.las"), 0)
    assert got == {"point_count": 4, "coords": [], "has_rgb": False, "intensities": [], "classifications": []}


def test_a_huge_sample_count_reads_what_the_file_holds(tmp_path):
    write_las(tmp_path / "f.las", 2, 6)
    assert len(q.read_laz_point_attributes(str(tmp_path / "f.las"), 2**64 - 1)["coords"]) == 6


@pytest.mark.parametrize("name", ["absent.las", "absent.laz"])
@pytest.mark.parametrize("read", [q.read_laz_points_info, q.read_laz_point_attributes])
def test_a_missing_file_is_a_file_not_found_error_naming_it(tmp_path, name, read):
    missing = str(tmp_path / name)
    with pytest.raises(FileNotFoundError) as caught:
        read(missing)
    assert caught.value.filename == missing
    assert str(caught.value) == f"[Errno 2] No such file or directory: {missing!r}"


def test_errors(tmp_path):
    with pytest.raises(IOError):
        q.read_laz_points_info(str(tmp_path / "absent.las"))
    with pytest.raises(TypeError, match="path"):
        q.read_laz_point_attributes(b"f.las")
    write_las(tmp_path / "f.las", 2, 6)
    with pytest.raises(OverflowError):
        q.read_laz_point_attributes(str(tmp_path / "f.las"), -1)
