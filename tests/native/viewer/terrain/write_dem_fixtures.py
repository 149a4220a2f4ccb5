"""Elevation GeoTIFFs for the viewer terrain's tests, written by GDAL (an
independent writer) into the folder named by the first argument."""

import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
out = sys.argv[1]


def write(name, bands, transform=None, nodata=None, gdal_type=gdal.GDT_Float32, options=()):
    bands = [np.asarray(b) for b in bands]
    height, width = bands[0].shape
    ds = gdal.GetDriverByName("GTiff").Create(f"{out}/{name}.tif", width, height, len(bands), gdal_type,
                                              options=list(options))
    if transform is not None:
        ds.SetGeoTransform(transform)
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(32633)
        ds.SetProjection(srs.ExportToWkt())
    for i, band in enumerate(bands):
        if nodata is not None:
            ds.GetRasterBand(i + 1).SetNoDataValue(nodata)
        ds.GetRasterBand(i + 1).WriteArray(band)
    ds = None


ramp = (100.0 + np.add.outer(np.arange(64), np.arange(64))).astype(np.float32)
# GDAL's geotransform order is (c, a, b, f, d, e).
write("north_up", [ramp], (500000.0, 10.0, 0.0, 4600000.0, 0.0, -10.0), options=["COMPRESS=LZW", "TILED=YES",
                                                                                 "BLOCKXSIZE=32", "BLOCKYSIZE=32"])
write("south_up", [ramp], (500000.0, 10.0, 0.0, 4600000.0, 0.0, 10.0))
write("west_running", [ramp], (500000.0, -10.0, 0.0, 4600000.0, 0.0, -10.0))
write("rotated", [ramp], (500000.0, 10.0, 2.0, 4600000.0, 1.0, -10.0))
write("no_transform", [ramp])

# Two flat plateaus side by side, 10 units apart: columns 0-31 at 100,
# columns 32-63 at 110.
plateaus = np.full((64, 64), 100.0, np.float32)
plateaus[:, 32:] = 110.0
write("plateaus", [plateaus])
# Flat ground of 32 x 32 samples at 50 in pixel units, for what stands on it.
write("flat32", [np.full((32, 32), 50.0, np.float32)])

# A ridge running north-south on flat ground at 100, samples 20 apart with
# the north-west corner at the origin: 160 high at column 44, its faces
# falling 40 a column to the ground at columns 40 and 48.
ridge = np.full((64, 64), 100.0, np.float32)
ridge[:, :] += np.maximum(0.0, 160.0 - 40.0 * np.abs(np.arange(64) - 44.0)).astype(np.float32)
write("ridge", [ridge], (0.0, 20.0, 0.0, 0.0, 0.0, -20.0))

# The height rules: 20000, NaN and the nodata value are replaced, -1000 and
# 10000 kept without counting.
write("heights", [np.array([[20000.0, np.nan, -1000.0, 5.0], [7.0, 10000.0, -9999.0, 6.0]], np.float32)],
      nodata=-9999.0)
write("no_valid", [np.full((3, 3), np.nan, np.float32)])
# Band 1 is the terrain, band 2 would be far outside its range.
first = np.arange(16, dtype=np.int16).reshape(4, 4)
write("two_bands", [first, first + 9000], gdal_type=gdal.GDT_Int16, options=["INTERLEAVE=PIXEL"])
# Signed bytes (GDAL 3.6 tags bytes as signed) load by value: -3 to 5.
write("signed_bytes", [(np.arange(9, dtype=np.int16).reshape(3, 3) - 3).astype(np.int8).view(np.uint8)],
      gdal_type=gdal.GDT_Byte, options=["PIXELTYPE=SIGNEDBYTE"])
# A ridge before a plain: rows 48-49 stand at 124, rows 0-47 behind them
# are a checkerboard of 2 x 2 sample cells at 100 and 103, the ground in
# front (rows 50-63) is flat at 100.
ridge_plain = np.full((64, 64), 100.0, np.float32)
rows, cols = np.mgrid[0:48, 0:64]
ridge_plain[:48] += 3.0 * ((rows // 2 + cols // 2) % 2)
ridge_plain[48:50] = 124.0
write("ridge_plain", [ridge_plain])
print("ok")
