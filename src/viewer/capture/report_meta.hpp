// The record the verification captures keep beside their images: the JSON
// object "reports/p5/p5_meta.json". Each capture that has numbers reads the
// file afresh, puts its own section in, refreshes what every write shares
// (the shader hashes, the reflection section's missing members and the
// reflection acceptance status) and writes the whole record back, so the
// file holds the latest result of every capture that ran, across runs.
//
// The file is written with two spaces a level and the keys of every object
// in ascending byte order (the report's ordered JSON objects), and always
// replaced whole through a private file and a rename: a write that fails
// half-way leaves the previous record as it was. A file that is not a JSON
// object cannot be merged into; it is kept as "p5_meta.json.bad"
// (replacing an older one) with a warning line, so nobody's numbers vanish
// without a trace.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "viewer/ssr_report/report_json.hpp"

namespace qv::viewer::capture {

using ssr_report::Json;

inline constexpr std::string_view kReportMetaName = "p5_meta.json";
inline constexpr std::string_view kReportMetaBadName = "p5_meta.json.bad";
// Larger than any record the captures write by far; a bigger file is not
// read into memory.
inline constexpr std::uint64_t kMaxReportMetaBytes = std::uint64_t{64} << 20;

// What every write completes in the reflection section, and the reflection
// acceptance status it derives from the completed record. The viewer's
// rules (reflection_report_rules) are the reflection report's own
// completion and status; tests give others.
struct ReflectionReportRules {
    std::function<void(Json& record)> complete;
    std::function<std::string(const Json& record)> status;
};
const ReflectionReportRules& reflection_report_rules();

// Changes the record (always a JSON object); cannot fail.
using ReportUpdate = std::function<void(Json& record)>;

// The merge into "reports/p5/p5_meta.json" under the working folder, with
// the viewer's reflection rules; prints "[P5] Wrote reports/p5/p5_meta.json".
Result<void> write_p5_meta(const ReportUpdate& update);

// The same in another folder (made with its parents) and with other rules:
// read (an absent file is an empty record), set "hashes", apply `update`,
// complete the reflection section, then store the status in "ssr"."status",
// "ssr_status" and "status", and replace the file.
Result<void> write_report_meta(std::string_view folder, const ReportUpdate& update,
                               const ReflectionReportRules& rules);

// The lower-case hex SHA-256 of the shader text the engine embeds under the
// G-buffer record's name of that shader ("hzb_build", "ssao",
// "gbuffer_common", "gbuffer_pack"); nothing for a name the engine does not
// embed (never the digest of no bytes).
std::optional<std::string> report_shader_hash(std::string_view report_name);

}  // namespace qv::viewer::capture
