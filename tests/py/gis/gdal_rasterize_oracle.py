"""Run by the system Python (python3-gdal): burns each case's geometries with
GDAL's rasteriser into a one-band byte grid and prints the grids as JSON.
Input on stdin: {"cases": [{"width", "height", "geotransform" (GDAL order),
"geometries" (GeoJSON), "all_touched"}]}; a case may give "values" (one
burn value a geometry, 1 otherwise) and "merge_add" (GDAL's MERGE_ALG=ADD)."""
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
    layer.CreateField(ogr.FieldDefn("v", ogr.OFTInteger))
    values = case.get("values") or [1] * len(case["geometries"])
    for g, v in zip(case["geometries"], values):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("v", v)
        f.SetGeometry(ogr.CreateGeometryFromJson(json.dumps(g)))
        layer.CreateFeature(f)
    opts = ["ALL_TOUCHED=TRUE"] if case["all_touched"] else []
    if case.get("merge_add"):
        opts.append("MERGE_ALG=ADD")
    gdal.RasterizeLayer(ds, [1], layer, options=opts + ["ATTRIBUTE=v"])
    out.append(ds.GetRasterBand(1).ReadAsArray().tolist())
json.dump(out, sys.stdout)
