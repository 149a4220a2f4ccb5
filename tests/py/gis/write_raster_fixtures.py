"""Writes the GeoTIFFs of the raster reading tests with GDAL, an independent
writer: run by the system Python (python3-gdal) with the output folder."""
import sys
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
out = sys.argv[1]
types = {"uint8": gdal.GDT_Byte, "uint16": gdal.GDT_UInt16, "int16": gdal.GDT_Int16, "float32": gdal.GDT_Float32}

def write(name, values, nodata=None, description=None, georeferenced=True, options=()):
    bands, height, width = values.shape
    ds = gdal.GetDriverByName("GTiff").Create(f"{out}/{name}.tif", width, height, bands, types[str(values.dtype)],
                                              options=list(options))
    if georeferenced:
        ds.SetGeoTransform((500000, 10, 0, 4600050, 0, -10))
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(32633)
        ds.SetProjection(srs.ExportToWkt())
    if description:
        ds.SetMetadataItem("TIFFTAG_IMAGEDESCRIPTION", description)
    for b in range(bands):
        band = ds.GetRasterBand(b + 1)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.WriteArray(values[b])
    ds = None

dem = np.arange(30, dtype=np.float32).reshape(1, 5, 6)
dem[0, 0, 0] = -9999
dem[0, 4, 5] = -9999
write("dem", dem, nodata=-9999)
write("rgb", (np.arange(3 * 4 * 4, dtype=np.uint8) + 5).reshape(3, 4, 4), description="quarvex:nodata_per_band=5,none,none")
write("empty", np.full((1, 3, 3), 7, dtype=np.int16), nodata=7)
write("plain", np.arange(16, dtype=np.uint16).reshape(1, 4, 4), georeferenced=False)
nan = np.ones((1, 2, 3), dtype=np.float32)
nan[0, 1, 1] = np.nan
write("nan", nan)
# Many chunks of odd sizes, deflate with the floating-point predictor:
# strips of 5 rows interleaved, and planar tiles of 16 x 32 with edge tiles.
many = (np.arange(2 * 307 * 211, dtype=np.float32).reshape(2, 307, 211) * np.float32(0.37) - np.float32(5))
write("strips_pred3", many, options=("COMPRESS=DEFLATE", "PREDICTOR=3", "BLOCKYSIZE=5", "INTERLEAVE=PIXEL"))
write("tiles_pred3", many, options=("COMPRESS=DEFLATE", "PREDICTOR=3", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=32",
                                    "INTERLEAVE=BAND"))
