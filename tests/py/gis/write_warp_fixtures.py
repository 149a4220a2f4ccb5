"""Writes the GeoTIFFs of the resampling and reprojection tests with GDAL,
an independent writer: run by the system Python (python3-gdal) with the
output folder."""
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
out = sys.argv[1]


def write(name, values, epsg, geotransform, nodata=None):
    bands, height, width = values.shape
    kind = {"uint8": gdal.GDT_Byte, "float32": gdal.GDT_Float32}[str(values.dtype)]
    ds = gdal.GetDriverByName("GTiff").Create(f"{out}/{name}.tif", width, height, bands, kind)
    ds.SetGeoTransform(geotransform)
    if epsg is not None:
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(epsg)
        ds.SetProjection(srs.ExportToWkt())
    for b in range(bands):
        band = ds.GetRasterBand(b + 1)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.WriteArray(values[b])
    ds = None


# 100 x 50 pixels of 10 units: 1000 x 500 units.
write("grid100", np.arange(5000, dtype=np.float32).reshape(1, 50, 100), 32633, (500000, 10, 0, 4600000, 0, -10))
# 4 x 2 degrees of geographic WGS 84.
write("geo4x2", np.arange(8, dtype=np.float32).reshape(1, 2, 4), 4326, (10, 1, 0, 50, 0, -1))
# The same 3 x 3 grid with two nodata values.
classes = (np.arange(9, dtype=np.uint8) % 4).reshape(1, 3, 3)
write("nodata0", classes, 32633, (500000, 10, 0, 4600000, 0, -10), nodata=0)
write("nodata1", classes, 32633, (500000, 10, 0, 4600000, 0, -10), nodata=1)
# A 10 x 4 unit extent in 5 x 2 pixels.
write("extent10x4", np.ones((1, 2, 5), dtype=np.float32), 32633, (500000, 2, 0, 4600004, 0, -2))
# A rotated grid.
write("rotated", np.ones((1, 4, 4), dtype=np.float32), 32633, (500000, 10, 2, 4600000, 1, -10))
# Web Mercator beyond its square: in degrees the top and bottom rows lie
# past the latitudes Mercator reaches.
write("tall3857", np.ones((1, 30, 4), dtype=np.float32), 3857, (-2e7, 1e7, 0, 3e7, 0, -2e6), nodata=-1)
# A grid without CRS keys.
write("nocrs", np.ones((1, 2, 2), dtype=np.float32), None, (0, 1, 0, 2, 0, -1))
