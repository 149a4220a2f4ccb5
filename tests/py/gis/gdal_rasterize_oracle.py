"""Run by the system Python (python3-gdal): burns each case's geometries with
GDAL's rasteriser into a one-band byte grid and prints the grids as JSON.
Input on stdin: {"cases": [{"width", "height", "geotransform" (GDAL order),
"geometries" (GeoJSON), "all_touched"}]}."""
import json, sys
from osgeo import gdal, ogr, osr
gdal.UseExceptions()
req = json.load(sys.stdin)
out = []
for case in req["cases"]:
    ds = gdal.GetDriverByName("MEM").Create("", case["width"], case["height"], 1, gdal.GDT_Byte)
    ds.SetGeoTransform(case["geotransform"])
    vec = ogr.GetDriverByName("Memory").CreateDataSource("v")
    layer = vec.CreateLayer("l", geom_type=ogr.wkbUnknown)
    for g in case["geometries"]:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetGeometry(ogr.CreateGeometryFromJson(json.dumps(g)))
        layer.CreateFeature(f)
    opts = ["ALL_TOUCHED=TRUE"] if case["all_touched"] else []
    gdal.RasterizeLayer(ds, [1], layer, burn_values=[1], options=opts)
    out.append(ds.GetRasterBand(1).ReadAsArray().tolist())
json.dump(out, sys.stdout)
