#include "text/shaping/mark_composition.hpp"

#include <algorithm>

#include "text/unicode/normalization.hpp"

namespace qv::shaping {

namespace {

// Longer runs of marks are left in their order, as OpenType shapers leave
// them: no text needs more, and sorting them would cost quadratic time.
constexpr std::size_t kMaxSortedMarks = 32;

std::uint8_t ccc(const ClusteredChar& c) { return unicode::combining_class_of(static_cast<std::uint32_t>(c.character)); }

void merge_clusters(std::vector<ClusteredChar>& chars, std::size_t from, std::size_t to) {
    std::uint32_t least = chars[from].cluster;
    for (std::size_t i = from; i < to; ++i) least = std::min(least, chars[i].cluster);
    for (std::size_t i = from; i < to; ++i) chars[i].cluster = least;
}

void reorder_marks(std::vector<ClusteredChar>& chars) {
    for (std::size_t i = 0; i < chars.size();) {
        if (ccc(chars[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < chars.size() && ccc(chars[end]) != 0) ++end;
        if (end - i <= kMaxSortedMarks) {
            // Insertion sort, stable; a mark that moves shares its cluster
            // with the marks it passed.
            for (std::size_t k = i + 1; k < end; ++k) {
                const std::uint8_t c = ccc(chars[k]);
                std::size_t j = k;
                while (j > i && ccc(chars[j - 1]) > c) --j;
                if (j == k) continue;
                std::rotate(chars.begin() + static_cast<std::ptrdiff_t>(j), chars.begin() + static_cast<std::ptrdiff_t>(k),
                            chars.begin() + static_cast<std::ptrdiff_t>(k + 1));
                merge_clusters(chars, j, k + 1);
            }
        }
        i = end;
    }
}

}  // namespace

void compose_marks(const font::ParsedFace& face, std::vector<ClusteredChar>& chars, bool reorder,
                   std::span<const std::uint32_t> missing) {
    // Only a mark composes or moves, and none lies below U+0300.
    if (std::none_of(chars.begin(), chars.end(), [](const ClusteredChar& c) { return c.character >= 0x0300; })) return;
    if (!missing.empty()) {
        // A character without a glyph keeps its place and cluster, so its
        // glyph 0 is still known for what it is.
        const auto is_missing = [&](const ClusteredChar& c) {
            return std::binary_search(missing.begin(), missing.end(), c.cluster);
        };
        if (std::any_of(chars.begin(), chars.end(), is_missing)) return;
    }
    if (reorder) reorder_marks(chars);
    std::size_t out = 1, starter = 0;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        ClusteredChar& c = chars[i];
        const auto cp = static_cast<std::uint32_t>(c.character);
        // Only marks are composed with their starter: fonts are drawn for
        // precomposed letters, not for a letter joined with the next one.
        if (unicode::is_mark(cp) && (starter == out - 1 || ccc(chars[out - 1]) < ccc(c))) {
            const auto composite =
                unicode::canonical_composition(static_cast<std::uint32_t>(chars[starter].character), cp);
            if (composite && face.glyph_index(*composite) != 0) {
                const std::uint32_t cluster = c.cluster;
                merge_clusters(chars, starter, out);
                chars[starter].cluster = std::min(chars[starter].cluster, cluster);
                for (std::size_t k = starter; k < out; ++k) chars[k].cluster = chars[starter].cluster;
                chars[starter].character = static_cast<char32_t>(*composite);
                continue;
            }
        }
        if (out != i) chars[out] = std::move(c);
        if (ccc(chars[out]) == 0) starter = out;
        ++out;
    }
    chars.resize(std::min(out, chars.size()));
}

}  // namespace qv::shaping
