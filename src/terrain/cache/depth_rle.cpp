#include "terrain/cache/depth_rle.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/util/le_bytes.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::terrain::cache {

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

namespace {

// Runs per group a thread sweeps or decodes: enough that handing groups out
// costs little beside them.
constexpr std::size_t kRunsPerGroup = std::size_t{1} << 16;

// The sum and the shortest of the lengths of runs [first, last).
struct RunLengths {
    std::uint64_t total = 0;
    std::uint32_t shortest = 0xFFFFFFFFu;
};

RunLengths sweep_run_lengths(ByteView runs, std::size_t first, std::size_t last) {
    RunLengths out;
    for (std::size_t run = first; run < last; ++run) {
        const std::uint32_t length = foundation::util::load_le<std::uint32_t>(runs.data() + run * 8);
        out.total += length;
        out.shortest = std::min(out.shortest, length);
    }
    return out;
}

// The sweep of every run; a long input (a restored shadow map's runs are
// tens of megabytes) is swept in groups on several threads.
RunLengths all_run_lengths(ByteView runs) {
    const std::size_t count = runs.size() / 8;
    const std::size_t groups = (count + kRunsPerGroup - 1) / kRunsPerGroup;
    if (groups <= 1) return sweep_run_lengths(runs, 0, count);
    std::vector<RunLengths> swept(groups);
    foundation::util::parallel_chunks(groups, 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t group = begin; group < end; ++group)
            swept[group] = sweep_run_lengths(runs, group * kRunsPerGroup, std::min(count, (group + 1) * kRunsPerGroup));
    });
    RunLengths out;
    for (const RunLengths& part : swept) {
        out.total += part.total;
        out.shortest = std::min(out.shortest, part.shortest);
    }
    return out;
}

}  // namespace

Result<void> check_depth_rle(ByteView runs, std::uint64_t expected_bytes) {
    if (runs.size() % 8 != 0) return unexpected(Error::invalid_data("invalid depth32 RLE alignment"));
    // Runs that are all non-empty and add up to the extent cannot pass it
    // on the way: one branch-free sweep settles the usual case, and only a
    // failing input is walked again for its first fault.
    const RunLengths lengths = all_run_lengths(runs);
    if (lengths.shortest != 0 && lengths.total * 4 == expected_bytes) return {};
    std::uint64_t decoded = 0;
    for (std::size_t at = 0; at < runs.size(); at += 8) {
        const std::uint32_t length = foundation::util::load_le<std::uint32_t>(runs.data() + at);
        if (length == 0) return unexpected(Error::invalid_data("depth32 RLE contains a zero-length run"));
        if (std::uint64_t{length} * 4 > expected_bytes - decoded)
            return unexpected(Error::invalid_data("depth32 RLE expands past its declared extent"));
        decoded += std::uint64_t{length} * 4;
    }
    if (decoded != expected_bytes) {
        return unexpected(Error::invalid_data("depth32 RLE length mismatch: expected " +
                                              std::to_string(expected_bytes) + ", got " + std::to_string(decoded)));
    }
    return {};
}

namespace {

// Writes each run of runs[first, last) from `out`, a word repeated by
// doubling copies of what is laid down already (a shadow map's far-plane
// run covers most of it).
void decode_run_range(ByteView runs, std::size_t first, std::size_t last, std::uint8_t* out) {
    for (std::size_t run_at = first; run_at < last; ++run_at) {
        const std::uint8_t* pair = runs.data() + run_at * 8;
        const std::size_t total = std::size_t{foundation::util::load_le<std::uint32_t>(pair)} * 4;
        std::memcpy(out, pair + 4, 4);
        for (std::size_t filled = 4; filled < total;) {
            const std::size_t step = std::min(filled, total - filled);
            std::memcpy(out + filled, out, step);
            filled += step;
        }
        out += total;
    }
}

}  // namespace

void decode_checked_depth_rle(ByteView runs, std::span<std::uint8_t> out) {
    const std::size_t count = runs.size() / 8;
    const std::size_t groups = (count + kRunsPerGroup - 1) / kRunsPerGroup;
    if (groups <= 1) {
        decode_run_range(runs, 0, count, out.data());
        return;
    }
    // Where each group's words start, from the run lengths before it.
    std::vector<std::size_t> starts(groups);
    std::size_t at = 0;
    for (std::size_t run = 0; run < count; ++run) {
        if (run % kRunsPerGroup == 0) starts[run / kRunsPerGroup] = at;
        at += std::size_t{foundation::util::load_le<std::uint32_t>(runs.data() + run * 8)} * 4;
    }
    foundation::util::parallel_chunks(groups, 1, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t group = begin; group < end; ++group)
            decode_run_range(runs, group * kRunsPerGroup, std::min(count, (group + 1) * kRunsPerGroup),
                             out.data() + starts[group]);
    });
}

Result<Bytes> decode_depth_rle(ByteView runs, std::uint64_t expected_bytes) {
    QV_TRY(check_depth_rle(runs, expected_bytes));
    Bytes out(static_cast<std::size_t>(expected_bytes));
    decode_checked_depth_rle(runs, out);
    return out;
}

}  // namespace qv::terrain::cache
