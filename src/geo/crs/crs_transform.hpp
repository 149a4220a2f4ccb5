// A checked pair of CRSs with the axis-order policy a caller
// asked for: the value behind the Python class that moves points between
// CRSs. The pair passed the transformation gate when it was made and never
// changes. The policy is recorded and shown only: every transformation takes
// x first (longitude or easting).
#pragma once

#include <string>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::crs {

class CrsTransform {
public:
    // The gate's refusal, or the transformer with the policy "always_xy"
    // when the flag is set and "native" otherwise.
    static gis::GisResult<CrsTransform> create(CrsSpec source, CrsSpec target, bool always_xy);

    const CrsSpec& source() const noexcept { return source_; }
    const CrsSpec& target() const noexcept { return target_; }
    const std::string& axis_order_policy() const noexcept { return policy_; }

    // CrsTransform(src_crs="EPSG:4326", dst_crs="EPSG:3857",
    // axis_order_policy="always_xy"), each value quoted with escapes; the
    // first labelling error otherwise.
    gis::GisResult<std::string> repr() const;

private:
    CrsTransform(CrsSpec source, CrsSpec target, std::string policy)
        : source_(std::move(source)), target_(std::move(target)), policy_(std::move(policy)) {}

    CrsSpec source_;
    CrsSpec target_;
    std::string policy_;
};

}  // namespace qv::geo::crs
