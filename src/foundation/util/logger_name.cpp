/*
 * Maps a log target to a dotted logger name under the root logger. The target is split at "." and
 * "::" alike, and its segments are joined again behind the root name.
 */
#include "foundation/util/logger_name.hpp"

#include <vector>

namespace qv::foundation::util {

namespace {

// The names between separators, empty ones left out.
std::vector<std::string_view> target_segments(std::string_view target) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    std::size_t i = 0;
    auto close_segment = [&](std::size_t end) {
        if (end > start) segments.push_back(target.substr(start, end - start));
    };
    while (i < target.size()) {
        if (target[i] == '.') {
            close_segment(i);
            // Both separators move `start` past themselves; a single ":" is none and stays in its
            // segment.
            start = ++i;
        } else if (target.compare(i, 2, "::") == 0) {
            close_segment(i);
            i += 2;
            start = i;
        } else {
            ++i;
        }
    }
    close_segment(target.size());
    return segments;
}

}  // namespace

std::string logger_name_for_target(std::string_view target) {
    const std::vector<std::string_view> segments = target_segments(target);
    std::string name(kRootLoggerName);
    const bool rooted = !segments.empty() && segments.front() == kRootLoggerName;
    // A target that already begins with the root name does not get it twice; an empty target
    // yields the root name alone.
    for (std::size_t k = rooted ? 1 : 0; k < segments.size(); ++k) {
        name += '.';
        name += segments[k];
    }
    return name;
}

}  // namespace qv::foundation::util
