"""Files write_raster makes, read by python3-gdal (an independent reader):
its pixels must equal the array written, and its geotransform, nodata and
CRS what was asked for, for every dtype, several band counts (colour
models and the uncompressed layout) and every compression they allow."""
import json
import subprocess

import numpy as np

import _quarvex as q

GDAL_PYTHON = "/usr/bin/python3"
READER = r'''
import json, sys
from osgeo import gdal, osr
gdal.UseExceptions()
out = {}
for path in sys.argv[1:]:
    ds = gdal.Open(path)
    ds.ReadAsArray().tofile(path + ".raw")
    srs = osr.SpatialReference(wkt=ds.GetProjection())
    srs.AutoIdentifyEPSG()
    out[path] = {"transform": list(ds.GetGeoTransform()), "epsg": srs.GetAuthorityCode(None),
                 "nodata": [ds.GetRasterBand(b + 1).GetNoDataValue() for b in range(ds.RasterCount)],
                 "compression": ds.GetMetadata("IMAGE_STRUCTURE").get("COMPRESSION")}
print(json.dumps(out))
'''
DTYPES = ["uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"]
GDAL_COMPRESSION = {"none": None, "lzw": "LZW", "deflate": "DEFLATE", "packbits": "PACKBITS"}


def test_gdal_reads_what_was_written(tmp_path):
    written = {}
    for dtype in DTYPES:
        for bands in (1, 3, 4, 5):
            manual = bands == 5 or (bands > 1 and dtype in ("int16", "int32"))
            for compress in (["none"] if manual else GDAL_COMPRESSION):
                values = (np.arange(bands * 6 * 9) * 3 + 1).reshape(bands, 6, 9)
                array = (values if np.dtype(dtype).kind == "u" else values - 50).astype(dtype)
                path = str(tmp_path / f"{dtype}-{bands}-{compress}.tif")
                crs = 4326 if bands % 2 else 32633
                q.write_raster(path, array, crs=crs, transform=(0.25, 0, -10, 0, -0.5, 40), nodata=3,
                               creation_options={"compress": compress})
                written[path] = (array, crs, compress)
    read = subprocess.run([GDAL_PYTHON, "-c", READER, *written], capture_output=True, text=True)
    assert read.returncode == 0, f"python3-gdal could not read the files: {read.stderr}"
    seen = json.loads(read.stdout)
    # Four compressions for the colour-model layouts, one for the rest.
    assert len(seen) == len(written) == 79
    for path, (array, crs, compress) in written.items():
        gdal = seen[path]
        raw = np.fromfile(path + ".raw", dtype=array.dtype).reshape(array.shape)
        assert np.array_equal(raw, array), path
        assert gdal["transform"] == [-10, 0.25, 0, 40, 0, -0.5], path
        assert gdal["nodata"] == [3.0] * array.shape[0], path
        assert gdal["epsg"] == str(crs), path
        assert gdal["compression"] == GDAL_COMPRESSION[compress], path
