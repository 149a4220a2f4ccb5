// Stored terrain pass outputs: the typed blob header and, for shadow
// depth, the run-length coded payload decoded to the size its descriptor
// declares.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/check.hpp"
#include "terrain/cache/blobs.hpp"
#include "terrain/cache/depth_rle.hpp"

namespace {

// Decoded sizes the target asks for: enough for any seed, small enough
// that every input stays fast.
constexpr std::uint64_t kMaxExpectedBytes = std::uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> blob(data, size);
    const auto descriptor = qv::terrain::cache::peek_blob(blob);
    if (!descriptor) return 0;
    const auto payload = qv::terrain::cache::require_blob(blob, *descriptor);
    QV_FUZZ_CHECK(static_cast<bool>(payload));
    QV_FUZZ_CHECK(payload->size() + qv::terrain::cache::kBlobHeaderBytes == size);
    if (descriptor->kind != qv::terrain::cache::BlobKind::ShadowDepth32) return 0;
    const std::uint64_t expected = std::min<std::uint64_t>(
        std::uint64_t{descriptor->a} * descriptor->b * std::max<std::uint64_t>(descriptor->c, 1) * 4, kMaxExpectedBytes);
    const auto words = qv::terrain::cache::decode_depth_rle(*payload, expected);
    if (words) QV_FUZZ_CHECK(words->size() == expected);
    return 0;
}
