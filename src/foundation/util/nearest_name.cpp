/*
 * Scores the given name against each known one with a row-by-row edit distance table and keeps the
 * lowest score, with no upper limit, so even a wholly unlike name can be returned.
 */
#include "foundation/util/nearest_name.hpp"

#include <algorithm>
#include <vector>

namespace qv::foundation::util {

std::size_t edit_distance(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    // Three rows of the distance table over the shorter text: the one two
    // back is what a swap of neighbours needs.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            std::size_t best = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // For "ab" against "ba", at i = j = 2, this gives before[0] + 1 = 1 where two
            // substitutions cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        // After both swaps `previous` holds the row just filled and `current` a stale one, which
        // the next pass overwrites from index 0.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string_view nearest_name(std::string_view name, std::span<const std::string_view> known) {
    std::string_view nearest;
    bool found = false;
    std::size_t least = 0;
    for (const std::string_view candidate : known) {
        const std::size_t distance = edit_distance(name, candidate);
        // `least` starts at 0, so without `found` no candidate could ever be taken.
        if (!found || distance < least) {
            nearest = candidate;
            least = distance;
            found = true;
        }
    }
    return nearest;
}

}  // namespace qv::foundation::util
