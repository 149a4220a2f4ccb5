"""Writes single-band height GeoTIFFs with GDAL, an independent writer, and
what GDAL reads back from each of their levels, as the expectation of the
CogDataset tests.

For every fixture NAME it writes NAME.tif and, for each level L (0 = full
resolution, then the overviews), NAME.L.f32: the level's samples as GDAL
reads them, little-endian float32, row by row. manifest.json lists the
fixtures with their levels' sizes and blocks.

Run with the system Python, which has GDAL's bindings and NumPy:
    /usr/bin/python3 write_cog_fixtures.py OUTPUT_FOLDER
"""

import json
import os
import struct
import sys
import zlib

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

LONLAT_10_45 = (10.0, 1.0 / 300.0, 0.0, 46.0, 0.0, -1.0 / 200.0)  # lon 10-11, lat 45-46 at 300 x 200
UTM_33N = (500000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0)


def heights(width, height, kind, seed):
    """Rough terrain-like samples: smooth waves plus noise, so that the
    compressors meet both runs and long LZW strings."""
    rng = np.random.RandomState(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    if kind.startswith("plane"):
        plane = (3.0 * x + 5.0 * y).astype(np.float32)
        if kind == "plane_nodata":
            plane[100, 150] = -9999.0
        return plane
    smooth = 800.0 + 400.0 * np.sin(x / 23.0) * np.cos(y / 17.0)
    noisy = smooth + rng.normal(0.0, 25.0, size=smooth.shape)
    if kind == "float32":
        return noisy.astype(np.float32)
    if kind == "int16":
        return (noisy - 1200.0).round().astype(np.int16)  # negative values too
    return noisy.round().astype(np.uint16)


GDAL_TYPES = {"plane": gdal.GDT_Float32, "plane_nodata": gdal.GDT_Float32, "float32": gdal.GDT_Float32, "int16": gdal.GDT_Int16, "uint16": gdal.GDT_UInt16}

# name: (width, height, sample type, EPSG, geotransform, driver, creation options, overview factors)
FIXTURES = {
    "deflate_f32_pred3": (300, 200, "float32", 4326, LONLAT_10_45, "COG",
                          ["BLOCKSIZE=128", "COMPRESS=DEFLATE", "PREDICTOR=YES", "OVERVIEW_RESAMPLING=AVERAGE"], None),
    "lzw_i16_pred2_utm": (333, 270, "int16", 32633, UTM_33N, "COG",
                          ["BLOCKSIZE=128", "COMPRESS=LZW", "PREDICTOR=YES", "OVERVIEW_RESAMPLING=NEAREST"], None),
    "lzw_u16_pred2_big": (300, 200, "uint16", 4326, LONLAT_10_45, "GTiff",
                          ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=LZW", "PREDICTOR=2",
                           "ENDIANNESS=BIG"], [2, 4]),
    # GDAL 3.6 writes the byte planes of this one least significant first,
    # so what it reads back is not the source: the reader must agree with
    # GDAL's reading all the same.
    "deflate_f32_pred3_big": (300, 200, "float32", 4326, LONLAT_10_45, "GTiff",
                              ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=48", "COMPRESS=DEFLATE", "PREDICTOR=3",
                               "ENDIANNESS=BIG"], [2]),
    "deflate_i16_big": (200, 150, "int16", 4326, LONLAT_10_45, "GTiff",
                        ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE", "ENDIANNESS=BIG"], None),
    "lzw_f32_big": (260, 130, "float32", 4326, LONLAT_10_45, "GTiff",
                    ["TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128", "COMPRESS=LZW", "ENDIANNESS=BIG"], None),
    "lzw_f32": (260, 130, "float32", 4326, LONLAT_10_45, "GTiff",
                ["TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128", "COMPRESS=LZW"], [2]),
    # strips of 16 rows over 70: the last strip holds 6
    "lzw_i16_pred2_striped": (100, 70, "int16", 32633, UTM_33N, "GTiff",
                              ["TILED=NO", "BLOCKYSIZE=16", "COMPRESS=LZW", "PREDICTOR=2"], None),
    "none_f32_striped": (90, 45, "float32", 4326, LONLAT_10_45, "GTiff", ["TILED=NO", "BLOCKYSIZE=10"], None),
    "none_u16": (100, 70, "uint16", 4326, LONLAT_10_45, "GTiff",
                 ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32", "COMPRESS=NONE"], None),
    # heights 3 x column + 5 x row: bilinear sampling reproduces it exactly
    "plane_f32": (300, 200, "plane", 4326, LONLAT_10_45, "GTiff",
                  ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE"], None),
    # a plane with one no-data sample (-9999) at column 150, row 100
    "plane_nodata_f32": (300, 200, "plane_nodata", 4326, LONLAT_10_45, "GTiff",
                         ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE"], None),
    # Swiss LV95: a projection the reader does not carry
    "swiss_i16": (50, 40, "int16", 2056, (2600000.0, 10.0, 0.0, 1200000.0, 0.0, -10.0), "GTiff",
                  ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"], None),
}
NODATA = {"plane_nodata_f32": -9999.0}


# Tiled files GDAL reads but does not write, made field by field below:
# uncompressed tiles carrying a Predictor tag (GDAL never writes one
# without compression) and a floating-point predictor on integer samples.
# name: (sample kind, Predictor, Compression, byte order)
CRAFTED = {
    "none_i16_pred2_tag": ("int16", 2, 1, "<"),
    "none_u16_pred2_tag_big": ("uint16", 2, 1, ">"),
    "none_f32_pred3_tag": ("float32", 3, 1, "<"),
    "none_i16_pred3_tag": ("int16", 3, 1, "<"),
    "deflate_i16_pred3": ("int16", 3, 8, "<"),
}
CRAFTED_SIZE = (70, 45)  # 3 x 2 tiles of 32, the last column and row partly outside
CRAFTED_TILE = 32


def write_crafted(path, kind, predictor, compression, order):
    """A one-level tiled GeoTIFF on lon 10-11, lat 45-46 whose tiles hold
    the samples as they are, whatever the Predictor tag says."""
    width, height = CRAFTED_SIZE
    dtype = np.dtype({"int16": "i2", "uint16": "u2", "float32": "f4"}[kind]).newbyteorder(order)
    samples = heights(width, height, kind, seed=len(path))
    tiles = []
    for ty in range(0, height, CRAFTED_TILE):
        for tx in range(0, width, CRAFTED_TILE):
            tile = np.zeros((CRAFTED_TILE, CRAFTED_TILE), dtype)
            part = samples[ty:ty + CRAFTED_TILE, tx:tx + CRAFTED_TILE]
            tile[:part.shape[0], :part.shape[1]] = part
            stored = tile.tobytes()
            tiles.append(zlib.compress(stored) if compression == 8 else stored)
    bits, sample_format = dtype.itemsize * 8, {"i": 2, "u": 1, "f": 3}[dtype.kind]
    data = b"".join(tiles)
    offsets = [8 + sum(len(t) for t in tiles[:i]) for i in range(len(tiles))]
    arrays_at = 8 + len(data)
    counts_at = arrays_at + 4 * len(tiles)
    scale_at = counts_at + 4 * len(tiles)
    tie_at, keys_at = scale_at + 24, scale_at + 72
    arrays = (struct.pack(order + "%dI" % len(tiles), *offsets) +
              struct.pack(order + "%dI" % len(tiles), *map(len, tiles)) +
              struct.pack(order + "3d", 1.0 / width, 1.0 / height, 0.0) +
              struct.pack(order + "6d", 0, 0, 0, 10.0, 46.0, 0) +
              struct.pack(order + "8H", 1, 1, 0, 1, 2048, 0, 1, 4326))
    ifd_at = arrays_at + len(arrays)
    short, long_ = 3, 4
    entries = sorted([
        (256, long_, 1, width), (257, long_, 1, height), (258, short, 1, bits), (259, short, 1, compression),
        (262, short, 1, 1), (277, short, 1, 1), (284, short, 1, 1), (317, short, 1, predictor),
        (322, short, 1, CRAFTED_TILE), (323, short, 1, CRAFTED_TILE), (324, long_, len(tiles), arrays_at),
        (325, long_, len(tiles), counts_at), (339, short, 1, sample_format), (33550, 12, 3, scale_at),
        (33922, 12, 6, tie_at), (34735, short, 8, keys_at)])
    directory = struct.pack(order + "H", len(entries))
    for tag, kind_, count, value in entries:
        if kind_ == short and count == 1:
            inline = struct.pack(order + "HH", value, 0)
        else:
            inline = struct.pack(order + "I", value)
        directory += struct.pack(order + "HHI", tag, kind_, count) + inline
    directory += struct.pack(order + "I", 0)
    header = (b"II" if order == "<" else b"MM") + struct.pack(order + "HI", 42, ifd_at)
    with open(path, "wb") as out:
        out.write(header + data + arrays + directory)


def write_fixture(folder, name, fixture):
    width, height, kind, epsg, transform, driver, options, overviews = fixture
    source = gdal.GetDriverByName("MEM").Create("", width, height, 1, GDAL_TYPES[kind])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    source.SetProjection(srs.ExportToWkt())
    source.SetGeoTransform(transform)
    source.GetRasterBand(1).WriteArray(heights(width, height, kind, seed=len(name)))
    if name in NODATA:
        source.GetRasterBand(1).SetNoDataValue(NODATA[name])
    path = os.path.join(folder, name + ".tif")
    gdal.Translate(path, source, format=driver, creationOptions=options)
    if overviews:
        ds = gdal.Open(path, gdal.GA_Update)
        ds.BuildOverviews("AVERAGE", overviews)
        ds = None
    return dict(read_levels(folder, name), epsg=epsg, geotransform=list(transform),
                lonlat_bounds=lonlat_bounds(srs, transform, width, height))


def read_levels(folder, name):
    """What GDAL reads from each level of NAME.tif, written beside it; or,
    when GDAL refuses to read it, GDAL's message."""
    ds = gdal.Open(os.path.join(folder, name + ".tif"))
    band = ds.GetRasterBand(1)
    levels = [band] + [band.GetOverview(i) for i in range(band.GetOverviewCount())]
    described = []
    for index, level in enumerate(levels):
        block_w, block_h = level.GetBlockSize()
        try:
            samples = level.ReadAsArray().astype("<f4")
        except RuntimeError as error:
            return {"gdal_error": str(error)}
        samples.tofile(os.path.join(folder, "%s.%d.f32" % (name, index)))
        described.append({"width": level.XSize, "height": level.YSize, "tile_width": block_w,
                          "tile_height": block_h})
    return {"levels": described}


def lonlat_bounds(srs, transform, width, height):
    """The image's extent in longitude and latitude, from GDAL's own
    transformation of points along its edges (33 per edge)."""
    wgs84 = osr.SpatialReference()
    wgs84.ImportFromEPSG(4326)
    wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_wgs84 = osr.CoordinateTransformation(srs, wgs84)
    lons, lats = [], []
    for i in range(33):
        t = i / 32.0
        for col, row in ((t * width, 0), (t * width, height), (0, t * height), (width, t * height)):
            x = transform[0] + col * transform[1] + row * transform[2]
            y = transform[3] + col * transform[4] + row * transform[5]
            lon, lat, _ = to_wgs84.TransformPoint(x, y)
            lons.append(lon)
            lats.append(lat)
    return [min(lons), min(lats), max(lons), max(lats)]


def main(folder):
    os.makedirs(folder, exist_ok=True)
    manifest = {name: write_fixture(folder, name, fixture) for name, fixture in FIXTURES.items()}
    for name, (kind, predictor, compression, order) in CRAFTED.items():
        write_crafted(os.path.join(folder, name + ".tif"), kind, predictor, compression, order)
        manifest[name] = read_levels(folder, name)
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
