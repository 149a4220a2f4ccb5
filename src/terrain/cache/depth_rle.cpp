#include "terrain/cache/depth_rle.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/util/le_bytes.hpp"

namespace qv::terrain_cache {

namespace {

void append_depth_run(Bytes& out, std::uint32_t length, const std::uint8_t* word) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    out.insert(out.end(), word, word + 4);
}

}  // namespace

Result<Bytes> encode_depth_rle(ByteView words) {
    if (words.size() % 4 != 0) return unexpected(Error::invalid_argument("depth32 payload is not word aligned"));
    Bytes out;
    const std::uint8_t* run_word = nullptr;
    std::uint32_t run = 0;
    for (std::size_t at = 0; at < words.size(); at += 4) {
        const std::uint8_t* word = words.data() + at;
        if (run_word != nullptr && run < kMaxDepthRun && std::memcmp(word, run_word, 4) == 0) {
            ++run;
            continue;
        }
        if (run_word != nullptr) append_depth_run(out, run, run_word);
        run_word = word;
        run = 1;
    }
    if (run_word != nullptr) append_depth_run(out, run, run_word);
    return out;
}

Result<Bytes> decode_depth_rle(ByteView runs, std::uint64_t expected_bytes) {
    if (runs.size() % 8 != 0) return unexpected(Error::invalid_data("invalid depth32 RLE alignment"));
    Bytes out;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected_bytes, 1ull << 30)));
    for (std::size_t at = 0; at < runs.size(); at += 8) {
        const std::uint32_t length = util::load_le<std::uint32_t>(runs.data() + at);
        if (length == 0) return unexpected(Error::invalid_data("depth32 RLE contains a zero-length run"));
        if (std::uint64_t{length} * 4 > expected_bytes - out.size())
            return unexpected(Error::invalid_data("depth32 RLE expands past its declared extent"));
        // A shadow map's far-plane run covers most of it: the word is laid
        // down once and the run filled by doubling copies of what is there.
        const std::size_t begin = out.size();
        const std::size_t total = std::size_t{length} * 4;
        out.resize(begin + total);
        std::uint8_t* run = out.data() + begin;
        std::memcpy(run, runs.data() + at + 4, 4);
        for (std::size_t filled = 4; filled < total;) {
            const std::size_t step = std::min(filled, total - filled);
            std::memcpy(run + filled, run, step);
            filled += step;
        }
    }
    if (out.size() != expected_bytes) {
        return unexpected(Error::invalid_data("depth32 RLE length mismatch: expected " +
                                              std::to_string(expected_bytes) + ", got " + std::to_string(out.size())));
    }
    return out;
}

}  // namespace qv::terrain_cache
