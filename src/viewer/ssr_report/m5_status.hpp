// The reflection status of a whole verification report: the acceptance
// rules applied to what the report's "ssr" section holds, then the
// thickness ablation, whose two undershoot values must be non-negative with
// the one taken with the thickness option on ("undershoot_after") strictly
// the larger; a report without the ablation fails. Whatever is missing or
// of the wrong JSON type reads as absent or zero, so an old, partial or
// hand-edited report gets a status too.
#pragma once

#include <optional>
#include <string_view>

#include "viewer/ssr_report/report_json.hpp"
#include "viewer/ssr_report/ssr_status.hpp"

namespace qv::viewer::ssr_report {

// Nine JSON numbers (integers or floats), each through double to float;
// anything else, a list of another length included, is nothing.
std::optional<StripeContrast> parse_stripe_array(const Json* value);

std::string_view evaluate_m5_status(const Json& root);

}  // namespace qv::viewer::ssr_report
