/*
 * Decides from environment variables whether a named point fails on this call. With the test hooks
 * built in, the variables are read anew on each call, the selection is parsed, and a call that
 * matches it takes the next number from a process-wide atomic counter. Without the hooks each call
 * succeeds.
 */
#include "viewer/scene_review/injected_failure.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>

namespace qv::viewer::scene_review {

namespace {

// Matching calls of any point since the process started; never reset, so a
// count names one call across all re-applications of a test run.
std::atomic<std::uint64_t> g_matching_calls{0};

// Accepts one leading plus; an empty rest, a foreign character or an overflow gives none.
std::optional<std::uint64_t> parse_count(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently:
        // 18446744073709551616 is refused at its last digit.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// Splits at the last colon, so "a:b:3" is point "a:b", call 3, while "a:x" stays whole with call
// 1.
FailurePointSelection parse_failure_point(std::string_view value) {
    const auto colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        if (auto count = parse_count(value.substr(colon + 1)))
            return {std::string(value.substr(0, colon)), *count};
    }
    return {std::string(value), 1};
}

Result<void, std::string> scene_review_injected_failure(std::string_view point) {
#ifdef QUARVEX_VIEWER_TEST_HOOKS
    const char* ci = std::getenv("RUN_M06_VIEWER_CI");
    if (!ci || std::string_view(ci) != "1") return {};
    const char* value = std::getenv("QUARVEX_M06_SCENE_REVIEW_FAILPOINT");
    if (!value) return {};
    const auto selection = parse_failure_point(value);
    // Leaves before the counter moves, so other points do not use up numbers.
    if (selection.call == 0 || selection.name != point) return {};
    // fetch_add returns the previous count; adding 1 numbers the first matching call 1.
    const auto call = g_matching_calls.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (call != selection.call) return {};
    return unexpected("injected scene-review failure: point=" + std::string(point) +
                      " matching_call=" + std::to_string(call));
#else
    (void)point;
    return {};
#endif
}

}  // namespace qv::viewer::scene_review
