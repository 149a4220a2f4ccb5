// The evidence of compressed height pages decoded during a render: the
// largest error bound among them and how many were decoded from the base
// layer alone. The height decoders report each decode here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::repro::certificate {

struct CodecEvidence {
    static constexpr std::string_view kEvidenceName = "codec";
    float eps = 0.0f;
    std::uint32_t pages_base_quality = 0;  // saturates at 4294967295

    std::string evidence_json() const;
};

// One decode of `pages` pages with error bound `eps`. Does nothing without an
// open capture or for a bound that is not finite and positive; otherwise the
// capture keeps the largest bound and, for base-quality decodes, adds the
// pages to its count.
void record_qvxz_pages(std::uint32_t pages, bool base_quality, float eps);

}  // namespace qv::repro::certificate
