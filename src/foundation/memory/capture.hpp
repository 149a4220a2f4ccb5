// Narrower questions asked of the allocation ledger: the live bytes and peak
// per (owner, group), and captures that follow the allocations alive from
// their start to their end and report the peaks they reached.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace qv::foundation::memory {

struct LedgerEntry;

struct LedgerReport {
    std::uint64_t peak_host_visible_bytes = 0;
    std::uint64_t peak_device_local_bytes = 0;
    std::uint64_t peak_total_bytes = 0;
    std::uint64_t live_host_visible_bytes = 0;  // at the end of the capture
    std::uint64_t live_device_local_bytes = 0;
    std::map<std::string, std::uint64_t> peak_bytes_per_label;
    bool operator==(const LedgerReport&) const = default;
};

// What one (owner, group) pair holds, and the most it ever held. A label is
// present only while its live sum is above zero.
struct OwnerGroupReport {
    std::uint64_t host_visible_bytes = 0;
    std::uint64_t device_local_bytes = 0;
    std::uint64_t peak_bytes = 0;
    std::map<std::string, std::uint64_t> bytes_per_label;
    bool operator==(const OwnerGroupReport&) const = default;
};

// Counts each ledger entry at most once; a release of an entry it never
// counted (one alive before the capture began) changes nothing.
class LedgerCapture {
public:
    void add(std::uint64_t id, const LedgerEntry& entry);
    void remove(std::uint64_t id, const LedgerEntry& entry);
    LedgerReport report() const;

private:
    std::set<std::uint64_t> ids_;
    std::uint64_t live_host_visible_ = 0;
    std::uint64_t live_device_local_ = 0;
    std::uint64_t peak_host_visible_ = 0;
    std::uint64_t peak_device_local_ = 0;
    std::uint64_t peak_total_ = 0;
    std::map<std::string, std::uint64_t> live_per_label_;
    std::map<std::string, std::uint64_t> peak_per_label_;
};

}  // namespace qv::foundation::memory
