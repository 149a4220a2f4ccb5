"""fetch_vector against a loopback server: GeoJSON URLs only, an explicit
cache folder, the downloaded file read as a FeatureCollection with its
metadata record, the fetch's record beside it."""
import json

import pytest

import quarvex as qv
from loopback_http import RangeServer

COLLECTION = {
    "type": "FeatureCollection",
    "features": [
        {"type": "Feature", "geometry": {"type": "Point", "coordinates": [1.5, 2.0]}, "properties": {"name": "a"}},
        {"type": "Feature", "geometry": {"type": "LineString", "coordinates": [[0.0, 0.0], [3.0, -1.0]]},
         "properties": {"name": "b"}},
    ],
}
BODY = json.dumps(COLLECTION).encode()


@pytest.fixture
def server():
    server = RangeServer()
    yield server
    server.close()


@pytest.mark.parametrize("url, cache_given, kind, message", [
    ("https://h/roads.gpkg", True, RuntimeError, "BackendUnavailable: backend_unavailable: gdal-vector feature required for GPKG"),
    ("https://h/roads.GPKG?x=1", True, RuntimeError, "BackendUnavailable: backend_unavailable: gdal-vector feature required for GPKG"),
    ("https://h/roads.kml", True, ValueError, "UnsupportedDriver: unsupported_driver: fetch_vector first pass supports GeoJSON URLs"),
    ("https://h/roads.geojson.zip", True, ValueError, "UnsupportedDriver: unsupported_driver: fetch_vector first pass supports GeoJSON URLs"),
    ("ftp://h/roads.geojson", True, ValueError, "InvalidArgument: unsupported_scheme: only http and https URLs are supported"),
    ("https://h/roads.geojson", False, ValueError, "InvalidArgument: invalid_argument: fetch_vector requires an explicit cache directory"),
])
def test_only_geojson_urls_with_a_cache_folder_are_fetched(tmp_path, url, cache_given, kind, message):
    with pytest.raises(kind) as raised:
        qv.fetch_vector(url, str(tmp_path) if cache_given else None)
    assert str(raised.value) == message


def test_a_geojson_url_is_read_into_a_feature_collection(server, tmp_path):
    url = server.route("/roads.GeoJSON?format=x", BODY, content_type="application/geo+json")
    result = qv.fetch_vector(url, str(tmp_path))
    assert list(result) == ["type", "features", "info", "remote", "warnings"]
    assert result["type"] == "FeatureCollection"
    assert result["features"] == COLLECTION["features"]
    info = result["info"]
    assert list(info) == ["path", "driver", "layer_name", "layer_count", "geometry_type", "feature_count", "crs_wkt",
                          "crs_authority", "bounds", "is_georeferenced", "warnings"]
    assert info["path"] == result["remote"]["cache_path"]
    assert (info["driver"], info["feature_count"], info["bounds"]) == ("GeoJSON", 2, (0.0, -1.0, 3.0, 2.0))
    assert result["remote"]["status"] == "fetched" and result["remote"]["url"] == url
    # The document names no CRS: the read says so, the fetch has nothing to say.
    assert [w["code"] for w in result["warnings"]] == ["missing_crs"]
    assert result["remote"]["warnings"] == []
    again = qv.fetch_vector(url, {"cache_dir": str(tmp_path)})
    assert again["remote"]["status"] == "hit" and again["features"] == result["features"]
    assert server.requests == 1


@pytest.mark.parametrize("content_type, accepted", [("text/plain", False), ("application/octet-stream", True)])
def test_the_payload_kind_is_checked_before_the_read(server, tmp_path, content_type, accepted):
    url = server.route("/roads.geojson", BODY, content_type=content_type)
    if accepted:
        assert qv.fetch_vector(url, str(tmp_path))["info"]["feature_count"] == 2
        return
    with pytest.raises(ValueError) as raised:
        qv.fetch_vector(url, str(tmp_path))
    assert str(raised.value) == ("UnsupportedDriver: unsupported_driver: remote geodata content type or extension "
                                 "is not supported")
    assert list(tmp_path.iterdir()) == []


def test_a_mock_is_stored_and_read_without_the_network(tmp_path):
    result = qv.fetch_vector("https://example.invalid/roads.json",
                             {"cache_dir": str(tmp_path), "mock_body": BODY.decode()})
    assert result["remote"]["status"] == "fetched" and result["features"] == COLLECTION["features"]
    assert result["remote"]["cache_path"].endswith(".json")


def test_a_downloaded_file_that_is_no_geojson_fails_the_read_and_stays_cached(server, tmp_path):
    url = server.route("/roads.json", b"[1, 2]", content_type="application/json")
    with pytest.raises(ValueError) as raised:
        qv.fetch_vector(url, str(tmp_path))
    assert str(raised.value) == "InvalidArgument: invalid_geometry: GeoJSON object requires a type string"
    assert qv.cache_geodata(url, str(tmp_path))["byte_size"] == 6
