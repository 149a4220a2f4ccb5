/*
 * Parses process ids and hexadecimal digits out of names, and probes whether a process still
 * exists.
 */
#include "foundation/util/writer_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qv::foundation::util {

std::optional<LeadingPid> leading_pid(std::string_view text) noexcept {
    std::size_t digits = 0;
    long pid = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Tests before multiplying, so pid never overflows: after 214748364 a 7 is accepted and an
        // 8 refused.
        if (pid > (INT_MAX - (text[digits] - '0')) / 10) return std::nullopt;
        pid = pid * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return LeadingPid{pid, text.substr(digits)};
}

bool process_is_gone(long pid) noexcept {
    // For kill, zero and negative ids address process groups.
    if (pid <= 0 || pid == static_cast<long>(::getpid())) return false;
    // Signal 0 only checks; EPERM means the process exists.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool is_hex_digits(std::string_view text, std::size_t count) noexcept {
    if (text.size() != count) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace qv::foundation::util
