// What the reprojection tests share: CRSs by text and results and warnings
// as comparable texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_warning.hpp"

namespace qv::geo::vector_reproject::reproject_test {

inline geo::crs::CrsSpec parsed(const char* text) {
    auto spec = geo::crs::CrsSpec::from_string(text);
    EXPECT_TRUE(spec.ok()) << text;
    return spec.value();
}

// The error's display text, or "ok".
template <class T>
std::string outcome(const gis::GisResult<T>& result) {
    return result.ok() ? "ok" : result.error().display();
}

inline std::vector<std::string> codes(const std::vector<gis::RasterWarning>& warnings) {
    std::vector<std::string> out;
    for (const gis::RasterWarning& w : warnings) out.push_back(w.code);
    return out;
}

}  // namespace qv::geo::vector_reproject::reproject_test
