"""Writes the GeoTIFFs of the read_cog tests with GDAL, an independent
writer: run by the system Python (python3-gdal) with the output folder.
Cloud-optimised files come from gdal_translate -of COG (tiled, compressed,
with overviews); the others from the GTiff driver."""
import subprocess
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
out = sys.argv[1]
srs = osr.SpatialReference()
srs.ImportFromEPSG(32633)


def source(name, values, gdal_type, nodata=None, options=()):
    bands, height, width = values.shape
    ds = gdal.GetDriverByName("GTiff").Create(f"{out}/{name}.tif", width, height, bands, gdal_type,
                                              options=list(options))
    ds.SetGeoTransform((500000, 10, 0, 4600050, 0, -10))
    ds.SetProjection(srs.ExportToWkt())
    for b in range(bands):
        band = ds.GetRasterBand(b + 1)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.WriteArray(values[b])
    ds = None


def cog(name, source_name, *options):
    subprocess.run(["gdal_translate", "-q", "-of", "COG", *sum((["-co", o] for o in options), []),
                    f"{out}/{source_name}.tif", f"{out}/{name}.tif"], check=True)


rng = np.random.default_rng(58)
y, x = np.mgrid[0:190, 0:257]
dem = (x * 1.5 + y * 0.25 + rng.normal(0, 3, x.shape)).astype(np.float32)[None]
dem[0, :5, :5] = -9999
source("dem_source", dem, gdal.GDT_Float32, nodata=-9999)
cog("dem_cog", "dem_source", "BLOCKSIZE=128", "COMPRESS=DEFLATE", "PREDICTOR=YES")
rgb = np.stack([(x * 3 + y + b * 70) % 256 for b in range(3)]).astype(np.uint8)
source("rgb_source", rgb, gdal.GDT_Byte)
cog("rgb_cog", "rgb_source", "BLOCKSIZE=128", "COMPRESS=LZW")
# Striped, one plane per band: a layout the windowed range reader leaves to
# the whole-file path.
source("planar", rgb, gdal.GDT_Byte, options=["INTERLEAVE=BAND", "COMPRESS=DEFLATE", "BLOCKYSIZE=16"])
# Sample types outside the seven raster dtypes.
source("int8", (x[:8, :8] - 4).astype(np.int8)[None], gdal.GDT_Byte, options=["PIXELTYPE=SIGNEDBYTE"])
source("int64", (x[:8, :8] * 2 ** 40).astype(np.int64)[None], gdal.GDT_Int64)
