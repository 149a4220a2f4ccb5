"""Reads windows with GDAL, the independent oracle of the read_cog tests:
run by the system Python (python3-gdal) with an output folder and pairs of
path and window ("col,row,width,height" or "full"). Writes <i>.npy (bands,
rows, columns) and windows.json (geotransform and nodata of each)."""
import json
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
out, pairs = sys.argv[1], sys.argv[2:]
records = []
for i in range(0, len(pairs), 2):
    ds = gdal.Open(pairs[i])
    if pairs[i + 1] == "full":
        col, row, width, height = 0, 0, ds.RasterXSize, ds.RasterYSize
    else:
        col, row, width, height = (int(v) for v in pairs[i + 1].split(","))
    array = ds.ReadAsArray(col, row, width, height)
    np.save(f"{out}/{i // 2}.npy", array.reshape(ds.RasterCount, height, width))
    c, a, b, f, d, e = ds.GetGeoTransform()
    records.append({"transform": [a, b, c + col * a + row * b, d, e, f + col * d + row * e],
                    "nodata": [ds.GetRasterBand(k + 1).GetNoDataValue() for k in range(ds.RasterCount)]})
(open(f"{out}/windows.json", "w")).write(json.dumps(records))
