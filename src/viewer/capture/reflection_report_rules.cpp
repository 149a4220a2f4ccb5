// The viewer's reflection rules of the report record. Until the reflection
// captures provide their member defaults and acceptance checks, a write
// only makes the section and the placeholder status, and the status says
// that no trace statistics were evaluated.
#include "foundation/json/object_edit.hpp"
#include "viewer/capture/report_meta.hpp"

namespace qv::viewer::capture {

const ReflectionReportRules& reflection_report_rules() {
    static const ReflectionReportRules rules{
        [](json::Value& record) {
            json::Value& ssr = json::member_or_insert(record, "ssr", json::make_object());
            if (ssr.kind != json::Kind::Object) ssr = json::make_object();
            json::member_or_insert(record, "ssr_status", json::make_string("SSR_UNINITIALIZED"));
        },
        [](const json::Value&) { return std::string("FAIL: trace_stats_unavailable"); },
    };
    return rules;
}

}  // namespace qv::viewer::capture
