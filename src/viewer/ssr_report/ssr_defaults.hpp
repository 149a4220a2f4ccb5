// Completing a verification report's reflection section: a report that no
// reflection capture wrote, or one from an older layout (the stripe
// contrasts and edge streaks at the root), gains every member the status
// rules and the report's readers look for, without losing a value it holds.
#pragma once

#include <string_view>

#include "viewer/ssr_report/report_json.hpp"

namespace qv::viewer::ssr_report {

// The section before any measurement: zero counters, ratios, timings and
// miss metrics, empty contrast rows, no edge streaks, status
// "UNINITIALIZED".
Json default_ssr_value();

// Sets the member only when the object lacks it; a value that is no object
// is left alone.
void ensure_ssr_field(Json& object, std::string_view key, const Json& fallback);

// Completes the root in place: "ssr" made an object with the members above
// (a partial "perf_ms" is kept as it is), a zero "thickness_ablation", the
// legacy root members "ssr_stripe_contrast" and "ssr_edge_streaks" moved
// into the section, a root "ssr_status" copied into the section's "status"
// and "SSR_UNINITIALIZED" when the root has none. A root that is no object
// is replaced by an empty one first.
void ensure_ssr_defaults(Json& root);

}  // namespace qv::viewer::ssr_report
