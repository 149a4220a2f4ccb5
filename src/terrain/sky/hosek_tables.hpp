// The published Hosek-Wilkie RGB tables as generated from
// data/hosek_wilkie_rgb.json (see embed_hosek_tables.cmake). Per channel a
// configuration table of 1080 values (albedo 0 then 1, turbidity 1 to 10, six
// elevation control points, nine coefficients A to I) and a radiance table of
// 120 values (albedo, turbidity, control point). The values carry the 3-clause
// BSD license of data/LICENSE-hosek-wilkie.txt.
#pragma once

namespace qv::terrain::sky::tables {

extern const double kdatasetRGB1[1080];
extern const double kdatasetRGB2[1080];
extern const double kdatasetRGB3[1080];
extern const double kdatasetRGBRad1[120];
extern const double kdatasetRGBRad2[120];
extern const double kdatasetRGBRad3[120];

}  // namespace qv::terrain::sky::tables
