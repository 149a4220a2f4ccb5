/*
 * Folds the decodes reported during a render into one evidence record, held by the open capture,
 * and writes that record as JSON.
 */
#include "repro/certificate/codec_evidence.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "repro/certificate/evidence.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::repro::certificate {

// eps goes through the float overload of evidence_number, so 0.1f is written as 0.1 and not with
// the digits of its double value.
std::string CodecEvidence::evidence_json() const {
    namespace json = foundation::util::json;
    return json::ObjectWriter()
        .member("codec", json::quote("qvxz/1"))
        .member("eps", evidence_number(eps))
        .member("pages_base_quality", json::unsigned_number(pages_base_quality))
        .finish();
}

void record_qvxz_pages(std::uint32_t pages, bool base_quality, float eps) {
    if (!std::isfinite(eps) || !(eps > 0.0f)) return;
    update_evidence<CodecEvidence>([&](std::optional<CodecEvidence>& codec) {
        if (!codec) {
            codec = CodecEvidence{.eps = eps, .pages_base_quality = base_quality ? pages : 0u};
            return;
        }
        codec->eps = std::max(codec->eps, eps);
        if (base_quality) {
            // Added in 64 bits and then clamped: 4294967290 + 10 gives 4294967300, stored as
            // 4294967295, where a 32-bit sum would wrap to 4.
            const std::uint64_t sum = std::uint64_t{codec->pages_base_quality} + pages;
            codec->pages_base_quality =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
        }
    });
}

}  // namespace qv::repro::certificate
