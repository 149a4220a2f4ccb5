"""The peers the rasterising benches time quarvex against, shared by them:
gdal.RasterizeLayer on an in-memory layer built from the GeoJSON features
(the layer's building is part of the time, as reading the features is part
of quarvex's), and rasterio.features.rasterize. Imported by the benches run
with /usr/bin/python3, which carries osgeo and rasterio."""

import json
import time

from osgeo import gdal, ogr

gdal.UseExceptions()


def run_gdal(features, width, height, transform, all_touched, attribute="v"):
    """Burns the features' `attribute` into a width x height int32 grid of
    the affine `transform` (a, b, c, d, e, f: x = a*col + b*row + c); the
    wall time and the array."""
    start = time.perf_counter()
    ds = gdal.GetDriverByName("MEM").Create("", width, height, 1, gdal.GDT_Int32)
    a, b, c, d, e, f = transform
    ds.SetGeoTransform((c, a, b, f, d, e))
    vec = ogr.GetDriverByName("Memory").CreateDataSource("v")
    layer = vec.CreateLayer("l", geom_type=ogr.wkbUnknown)  # no CRS: the grid's own units
    layer.CreateField(ogr.FieldDefn(attribute, ogr.OFTInteger))
    for feature in features:
        out = ogr.Feature(layer.GetLayerDefn())
        out.SetField(attribute, feature["properties"][attribute])
        out.SetGeometry(ogr.CreateGeometryFromJson(json.dumps(feature["geometry"])))
        layer.CreateFeature(out)
    options = [f"ATTRIBUTE={attribute}"] + (["ALL_TOUCHED=TRUE"] if all_touched else [])
    # The layer has no CRS on purpose; GDAL's warning about it is noise.
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        gdal.RasterizeLayer(ds, [1], layer, options=options)
    finally:
        gdal.PopErrorHandler()
    array = ds.GetRasterBand(1).ReadAsArray()
    return time.perf_counter() - start, array
