"""Writes GeoTIFF fixtures with GDAL, an independent writer, and what GDAL
itself says of each (sizes, blocks, block offsets, georeference) as
expected.json, for the COG structure tests.

Run with the system Python, which has GDAL's bindings:
    /usr/bin/python3 write_geotiff_fixtures.py OUTPUT_FOLDER
"""

import json
import os
import sys

from osgeo import gdal, osr

gdal.UseExceptions()

# TIFF compression and predictor codes of the creation options used below.
COMPRESSION_CODES = {"NONE": 1, "LZW": 5, "DEFLATE": 8}
PREDICTORS = {"1": 1, "2": 2, "3": 3}


def make_source(width, height, data_type, epsg, geotransform, nodata):
    ds = gdal.GetDriverByName("MEM").Create("", width, height, 1, data_type)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    ds.SetProjection(srs.ExportToWkt())
    ds.SetGeoTransform(geotransform)
    band = ds.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    # A gradient, so that the compressed blocks differ in size.
    import struct

    row_values = []
    for y in range(height):
        row_values.extend(((x * 3 + y * 7) % 251) for x in range(width))
    if data_type == gdal.GDT_Float32:
        band.WriteRaster(0, 0, width, height, struct.pack("<%df" % len(row_values), *row_values))
    else:
        band.WriteRaster(0, 0, width, height, struct.pack("<%dh" % len(row_values), *row_values),
                         buf_type=gdal.GDT_Int16)
    return ds


def describe_band(band):
    block_w, block_h = band.GetBlockSize()
    across = (band.XSize + block_w - 1) // block_w
    down = (band.YSize + block_h - 1) // block_h
    offsets, counts = [], []
    for y in range(down):
        for x in range(across):
            offsets.append(int(band.GetMetadataItem("BLOCK_OFFSET_%d_%d" % (x, y), "TIFF")))
            counts.append(int(band.GetMetadataItem("BLOCK_SIZE_%d_%d" % (x, y), "TIFF")))
    return {"width": band.XSize, "height": band.YSize, "tile_width": block_w, "tile_height": block_h,
            "tiles_across": across, "tiles_down": down, "tile_offsets": offsets, "tile_byte_counts": counts}


def describe(path, compress, predictor, bigtiff, big_endian):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    levels = [describe_band(band)]
    for i in range(band.GetOverviewCount()):
        levels.append(describe_band(band.GetOverview(i)))
    srs = ds.GetSpatialRef()
    data_type = band.DataType
    return {
        "levels": levels,
        "geotransform": list(ds.GetGeoTransform()),
        "epsg": int(srs.GetAuthorityCode(None)),
        "nodata": band.GetNoDataValue(),
        "bits_per_sample": gdal.GetDataTypeSize(data_type),
        "sample_format": 3 if data_type == gdal.GDT_Float32 else 2,
        "compression": COMPRESSION_CODES[compress],
        "predictor": PREDICTORS[predictor],
        "is_bigtiff": bigtiff,
        "big_endian": big_endian,
    }


def main(out):
    os.makedirs(out, exist_ok=True)
    expected = {}
    lonlat = (10.0, 1.0 / 300.0, 0.0, 46.0, 0.0, -1.0 / 200.0)
    utm = (500000.0, 30.0, 0.0, 5000000.0, 0.0, -30.0)
    rotated = (1000.0, 2.0, 0.5, 2000.0, 0.25, -2.0)
    fixtures = [
        # name, size, type, epsg, geotransform, nodata, driver, options
        ("tiled_4326.tif", (300, 200), gdal.GDT_Float32, 4326, lonlat, -9999.0, "GTiff",
         ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE", "PREDICTOR=3"]),
        ("big_endian.tif", (300, 200), gdal.GDT_Float32, 4326, lonlat, -9999.0, "GTiff",
         ["TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE", "PREDICTOR=3", "ENDIANNESS=BIG"]),
        ("striped_utm.tif", (100, 70), gdal.GDT_Int16, 32633, utm, None, "GTiff",
         ["TILED=NO", "BLOCKYSIZE=16", "COMPRESS=LZW", "PREDICTOR=2"]),
        ("bigtiff_utm.tif", (130, 90), gdal.GDT_Int16, 32633, utm, -1.0, "GTiff",
         ["TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32", "BIGTIFF=YES", "COMPRESS=NONE"]),
        ("rotated.tif", (40, 30), gdal.GDT_Int16, 32633, rotated, None, "GTiff",
         ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=NONE"]),
        ("cog_overviews.tif", (520, 300), gdal.GDT_Float32, 4326, lonlat, -9999.0, "COG",
         ["BLOCKSIZE=128", "COMPRESS=DEFLATE", "PREDICTOR=YES", "OVERVIEW_RESAMPLING=AVERAGE"]),
    ]
    for name, (w, h), data_type, epsg, gt, nodata, driver, options in fixtures:
        path = os.path.join(out, name)
        source = make_source(w, h, data_type, epsg, gt, nodata)
        gdal.Translate(path, source, format=driver, creationOptions=options)
        opts = dict(o.split("=", 1) for o in options)
        compress = opts.get("COMPRESS", "NONE")
        predictor = opts.get("PREDICTOR", "1")
        if predictor == "YES":
            predictor = "3" if data_type == gdal.GDT_Float32 else "2"
        expected[name] = describe(path, compress, predictor, opts.get("BIGTIFF") == "YES",
                                  opts.get("ENDIANNESS") == "BIG")
    with open(os.path.join(out, "expected.json"), "w", encoding="utf-8") as f:
        json.dump(expected, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
