# Turns the published Hosek-Wilkie RGB tables (data/hosek_wilkie_rgb.json)
# into a generated C++ source, so that the values are read from the
# published file and never typed in by hand. Run as a script (cmake -P)
# with INPUT and OUTPUT.

file(READ "${INPUT}" json)
set(arrays "")
foreach(name IN ITEMS datasetRGB1 datasetRGB2 datasetRGB3 datasetRGBRad1 datasetRGBRad2 datasetRGBRad3)
  string(JSON count LENGTH "${json}" ${name})
  string(JSON values GET "${json}" ${name})
  # The array's own JSON text: strip the brackets and keep the numbers.
  string(REGEX REPLACE "[][ \t\r\n]" "" values "${values}")
  string(REPLACE "," ",\n    " values "${values}")
  string(APPEND arrays "const double k${name}[${count}] = {\n    ${values}};\n\n")
endforeach()
set(source "// Generated from data/hosek_wilkie_rgb.json by embed_hosek_tables.cmake; do not edit.
// The published RGB coefficient tables of the Hosek-Wilkie 2012 analytic sky
// model, Copyright (c) 2012 - 2013, Lukas Hosek and Alexander Wilkie,
// redistributed under the 3-clause BSD license in data/LICENSE-hosek-wilkie.txt.
#include \"terrain/sky/hosek_tables.hpp\"

namespace qv::terrain::sky::tables {

${arrays}}  // namespace qv::terrain::sky::tables
")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
