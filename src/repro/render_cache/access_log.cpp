/*
 * Parses the log one character at a time with a small state machine whose state outlives each
 * chunk, so a record may be cut anywhere. A line moves from time to key at its tab, or to skipping
 * at the first misfit. Its end hands a complete record to the sink and resets the state. finish()
 * has to follow the last chunk, or an unterminated last line is lost.
 */
#include "repro/render_cache/access_log.hpp"

#include <cstring>
#include <limits>

namespace qv::repro::render_cache {

namespace {

// A key's text, and the carriage return that may end its line.
constexpr std::size_t kLongestKeyPart = 64 + 1;

}  // namespace

void AccessLogScanner::feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (part_ == Part::Rest) {
            // A line already known not to be a record: skip to its end.
            const void* eol = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
            // The state stays Rest, so the next chunk goes on skipping the same line.
            if (!eol) return;
            i = static_cast<std::size_t>(static_cast<const char*>(eol) - bytes.data()) + 1;
            end_line();
            continue;
        }
        const char c = bytes[i++];
        if (c == '\n') {
            end_line();
            continue;
        }
        if (part_ == Part::Time) {
            // A tab before any digit falls through to the last branch and spoils the line.
            if (c == '\t' && time_has_digit_) {
                part_ = Part::Key;
            } else if (c == '+' && !time_started_) {
                time_started_ = true;
            } else if (c >= '0' && c <= '9') {
                const auto digit = static_cast<std::uint64_t>(c - '0');
                // Checked before multiplying, which would wrap: after 1844674407370955161 a digit
                // 5 still fits, a 6 does not.
                if (time_ > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    part_ = Part::Rest;  // does not fit 64 bits
                } else {
                    time_ = time_ * 10 + digit;
                    time_started_ = time_has_digit_ = true;
                }
            } else {
                part_ = Part::Rest;
            }
        } else if (key_.size() < kLongestKeyPart) {
            key_.push_back(c);
        } else {
            part_ = Part::Rest;
        }
    }
}

void AccessLogScanner::finish() { end_line(); }

void AccessLogScanner::end_line() {
    // Empty lines are still in Time and misfits in Rest, so both only reset.
    if (part_ == Part::Key) {
        std::string_view key_text(key_);
        if (!key_text.empty() && key_text.back() == '\r') key_text.remove_suffix(1);
        if (auto key = PassKey::from_hex(key_text); key.ok()) sink_(*key, time_);
    }
    part_ = Part::Time;
    time_started_ = time_has_digit_ = false;
    time_ = 0;
    key_.clear();
}

}  // namespace qv::repro::render_cache
