/*
 * Books allocations in a process-wide ledger and keeps live sums, peaks and captures over them. A
 * registration goes to the resource registry first and then to the ledger, whose id the returned
 * handle carries; releasing the handle gives both bookings back. Inserting and removing hold
 * entries_mutex_ throughout and take the group and capture mutexes one at a time inside it, an
 * order other methods must keep to avoid deadlock. A capture is followed either by threads,
 * through their slot, or by owner, and both kinds count into the same capture class.
 */
#include "foundation/memory/ledger.hpp"

#include <algorithm>
#include <vector>

#include "foundation/memory/owners.hpp"
#include "foundation/memory/registry.hpp"
#include "foundation/memory/saturating.hpp"

namespace qv::foundation::memory {
namespace {

// Bookings keep this many of the largest labels in the top-consumer text.
constexpr std::size_t kTopConsumerCount = 5;

// A label met for the first time starts from zero, because operator[] value-initialises the
// missing sum.
void add_to(std::map<std::string, std::uint64_t>& sums, const std::string& label, std::uint64_t bytes) {
    auto& sum = sums[label];
    sum = saturating_add(sum, bytes);
}

// Subtracts with a floor of zero and drops the label once nothing is left.
void take_from(std::map<std::string, std::uint64_t>& sums, const std::string& label, std::uint64_t bytes) {
    auto it = sums.find(label);
    if (it == sums.end()) return;
    if (it->second <= bytes)
        sums.erase(it);
    else
        it->second -= bytes;
}

}  // namespace

std::string repository_path(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    // The compiler records the path it was given: absolute, in whichever
    // checkout compiled the object (a compiler cache shares objects between
    // checkouts), or relative to the build folder. The ledger names files
    // the way the repository does, from its top-level source folders, so
    // labels do not depend on where a checkout lives.
    std::size_t start = std::string::npos;
    // The rightmost match over all the folders wins, since a checkout may itself lie below a
    // folder of such a name: "/work/src/app/src/a.cpp" gives "src/a.cpp". The slash in front is
    // left out by the + 1.
    for (std::string_view top : {"/src/", "/tests/", "/tools/", "/bench/", "/examples/"}) {
        const std::size_t at = path.rfind(top);
        if (at != std::string::npos && (start == std::string::npos || at > start)) start = at + 1;
    }
    if (start != std::string::npos) return path.substr(start);
    // A path without a match loses only its leading "../" and "./" steps, so "../../lib/a.cpp"
    // gives "lib/a.cpp". The character after the first dot tells which of the two it is, and so
    // whether to skip 3 characters or 2.
    std::size_t at = 0;
    while (path.compare(at, 3, "../") == 0 || path.compare(at, 2, "./") == 0) at += path[at + 1] == '.' ? 3 : 2;
    return path.substr(at);
}

std::string caller_label(const std::source_location& location) {
    return repository_path(location.file_name()) + ":" + std::to_string(location.line());
}

// --- handles ---------------------------------------------------------------

ResourceHandle::ResourceHandle(ResourceHandle&& other) noexcept
    : kind_(other.kind_), host_visible_(other.host_visible_), size_(other.size_), id_(std::exchange(other.id_, 0)) {}

// The booking held so far is given back before the other one is taken over. Self-assignment has to
// be skipped, as release would drop the very booking that is to be kept. The source is left with
// id 0, so one handle alone answers for the booking.
ResourceHandle& ResourceHandle::operator=(ResourceHandle&& other) noexcept {
    if (this != &other) {
        release();
        kind_ = other.kind_;
        host_visible_ = other.host_visible_;
        size_ = other.size_;
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

ResourceHandle::~ResourceHandle() { release(); }

void ResourceHandle::release() noexcept {
    // Id 0 means that nothing is held. Clearing it before anything else makes a repeated release,
    // or the destructor after a move or an explicit release, do nothing.
    const std::uint64_t id = std::exchange(id_, 0);
    if (id == 0) return;
    AllocationLedger::global().remove(id);
    // The registry is released whether or not the ledger still had the entry;
    // its counters stop at zero.
    if (kind_ == ResourceKind::Texture)
        ResourceRegistry::global().free_texture_allocation(size_);
    else
        ResourceRegistry::global().free_buffer_allocation(size_, host_visible_);
}

// --- the ledger --------------------------------------------------------------

AllocationLedger& AllocationLedger::global() {
    // Never destroyed, like the registry: handles in static cells are
    // released during process exit.
    static AllocationLedger* ledger = new AllocationLedger();
    return *ledger;
}

std::uint64_t AllocationLedger::insert(std::string label, std::uint64_t bytes, bool host_visible,
                                       ResourceKind kind, std::string caller) {
    const std::uint64_t id = next_id_.fetch_add(1);
    // Held to the end of the method, so that no removal and no start of a capture can run between
    // the entry's appearance and the update of the sums that include it.
    std::lock_guard entries_lock(entries_mutex_);
    LedgerEntry& entry = entries_[id];
    // The owner and group active now are stored with the entry. Removal reads them from there, so
    // the bytes leave the group they were booked to even if another is active by then.
    entry = LedgerEntry{active_allocation_owner(), std::move(label), std::move(caller), active_allocation_group(),
                        bytes, host_visible, kind};

    if (entry.owner && entry.group) {
        std::lock_guard lock(groups_mutex_);
        OwnerGroupState& state = groups_[{*entry.owner, *entry.group}];
        auto& live = host_visible ? state.host_visible_bytes : state.device_local_bytes;
        // The live sum is raised before the peak is taken below, and that peak is over
        // host-visible and device-local bytes together.
        live = saturating_add(live, bytes);
        add_to(state.bytes_per_label, entry.label, bytes);
        state.peak_bytes =
            std::max(state.peak_bytes, saturating_add(state.host_visible_bytes, state.device_local_bytes));
    }

    auto& live = host_visible ? live_host_visible_ : live_device_local_;
    // fetch_add returns the value before the addition, so bytes is added again to get the total
    // after it: 100 live and 20 booked give 120.
    const std::uint64_t now = live.fetch_add(bytes) + bytes;
    raise_to(host_visible ? peak_host_visible_ : peak_device_local_, now);
    // The combined peak needs its own counter because the two kinds may peak at different moments.
    // With 100 host-visible bytes released before 100 device-local ones are booked, it stays 100,
    // while the separate peaks add up to 200.
    raise_to(peak_total_, saturating_add(live_host_visible_.load(), live_device_local_.load()));

    // Passing false accepts a joined capture too, so a worker's bookings count for the render it
    // joined. A capture that has ended is no longer in the map and is passed over.
    if (const std::uint64_t capture = thread_capture_id(false)) {
        std::lock_guard lock(capture_mutex_);
        auto it = captures_.find(capture);
        if (it != captures_.end()) it->second.add(id, entry);
    }
    // Owner captures go by the entry's owner and not by the booking thread, so one entry may count
    // in a thread's capture and in an owner's.
    if (entry.owner) {
        std::lock_guard lock(owner_capture_mutex_);
        auto it = owner_captures_.find(*entry.owner);
        if (it != owner_captures_.end()) it->second.add(id, entry);
    }
    return id;
}

void AllocationLedger::remove(std::uint64_t id) {
    std::lock_guard entries_lock(entries_mutex_);
    // Extracting takes the entry out of the map but keeps it alive in the node for the updates
    // below. An unknown or already removed id gives an empty node and changes no sums.
    auto node = entries_.extract(id);
    if (node.empty()) return;
    const LedgerEntry& entry = node.mapped();

    if (entry.owner && entry.group) {
        std::lock_guard lock(groups_mutex_);
        auto it = groups_.find({*entry.owner, *entry.group});
        if (it != groups_.end()) {
            // The group's state stays in the map even when its live bytes reach zero, so that its
            // peak can still be reported.
            OwnerGroupState& state = it->second;
            auto& live = entry.host_visible ? state.host_visible_bytes : state.device_local_bytes;
            live = floored_sub(live, entry.bytes);
            take_from(state.bytes_per_label, entry.label, entry.bytes);
        }
    }

    // Only live sums go down on removal; the peaks keep the highest value reached.
    subtract_floored(entry.host_visible ? live_host_visible_ : live_device_local_, entry.bytes);

    {
        // A release counts wherever the entry was counted, whichever thread
        // drops the last reference; the other captures ignore it.
        std::lock_guard lock(capture_mutex_);
        for (auto& [capture_id, capture] : captures_) capture.remove(id, entry);
    }
    if (entry.owner) {
        std::lock_guard lock(owner_capture_mutex_);
        auto it = owner_captures_.find(*entry.owner);
        if (it != owner_captures_.end()) it->second.remove(id, entry);
    }
}

// Hands out a copy made under the lock, which stays valid after the entry itself is removed.
std::optional<LedgerEntry> AllocationLedger::entry(std::uint64_t id) const {
    std::lock_guard lock(entries_mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// The counters are loaded one by one without a mutex, so while other threads book, the figures may
// belong to slightly different moments.
LedgerTotals AllocationLedger::totals() const noexcept {
    return {live_host_visible_.load(), live_device_local_.load(), peak_host_visible_.load(),
            peak_device_local_.load(), peak_total_.load()};
}

// Sums the live entries per label under the lock, then ranks and formats the sums without it.
// Labels a, b and c with 10, 30 and 10 bytes give "b=30, a=10, c=10".
std::string AllocationLedger::top_consumers_string() const {
    std::map<std::string, std::uint64_t> by_label;
    {
        std::lock_guard lock(entries_mutex_);
        for (const auto& [id, entry] : entries_) by_label[entry.label] += entry.bytes;  // wraps, as a sum of sizes
    }
    if (by_label.empty()) return "(none)";
    std::vector<std::pair<std::string, std::uint64_t>> ranked(by_label.begin(), by_label.end());
    // The map already orders labels byte-wise; a stable sort keeps that order
    // among equal sizes.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.size() > kTopConsumerCount) ranked.resize(kTopConsumerCount);
    std::string text;
    for (const auto& [label, bytes] : ranked) {
        if (!text.empty()) text += ", ";
        text += label + "=" + std::to_string(bytes);
    }
    return text;
}

// --- captures ----------------------------------------------------------------

LedgerCapture AllocationLedger::new_capture(std::optional<std::uint64_t> owner) const {
    // Walks entries_ without locking, so the caller must already hold entries_mutex_. With an
    // owner given, that owner's live entries are counted at once and set the starting live bytes
    // and peaks; otherwise the capture starts empty.
    LedgerCapture capture;
    if (owner) {
        for (const auto& [id, entry] : entries_)
            if (entry.owner == owner) capture.add(id, entry);
    }
    return capture;
}

// Gives 0, which is not used as a capture id, when the thread follows no capture of this ledger.
// With owned_only a joined capture gives 0 as well, which keeps a joined thread from ending a
// capture another thread began.
std::uint64_t AllocationLedger::thread_capture_id(bool owned_only) const noexcept {
    const detail::CaptureSlot& slot = detail::thread_capture_slot();
    if (slot.capture.ledger != this || (owned_only && !slot.owned)) return 0;
    return slot.capture.id;
}

std::optional<LedgerCapture> AllocationLedger::take_thread_capture() {
    const std::uint64_t id = thread_capture_id(true);
    if (id == 0) return std::nullopt;
    // The slot is emptied before the lookup, so the thread stops following the capture even if it
    // is no longer in the map.
    detail::thread_capture_slot() = {};
    std::lock_guard lock(capture_mutex_);
    auto node = captures_.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void AllocationLedger::begin_capture(std::optional<std::uint64_t> owner) {
    // A capture this thread began and has not finished is erased below; with the slot pointing to
    // the new one, nothing could finish it any more.
    const std::uint64_t restarted = thread_capture_id(true);
    const std::uint64_t id = detail::next_capture_id();
    {
        // The entries stay locked from the counting of the owner's live ones until the capture is
        // in the map. A removal in between would not reach the capture, which would then report
        // the freed bytes as live.
        std::lock_guard entries_lock(entries_mutex_);
        LedgerCapture capture = new_capture(owner);
        std::lock_guard lock(capture_mutex_);
        if (restarted != 0) captures_.erase(restarted);
        captures_.insert_or_assign(id, std::move(capture));
    }
    // A thread that had joined another thread's capture now books into its
    // own; the joined capture stays with the thread that began it.
    detail::thread_capture_slot() = {{this, id}, true};
}

// Adds another owner's live entries to the capture the thread follows, whether its own or a joined
// one. Entries the capture already counts are skipped by add, so extending twice for one owner
// does not double them.
void AllocationLedger::extend_capture(std::optional<std::uint64_t> owner) {
    const std::uint64_t capture_id = thread_capture_id(false);
    if (!owner || capture_id == 0) return;
    std::lock_guard entries_lock(entries_mutex_);
    std::lock_guard lock(capture_mutex_);
    auto capture = captures_.find(capture_id);
    if (capture == captures_.end()) return;
    for (const auto& [id, entry] : entries_)
        if (entry.owner == owner) capture->second.add(id, entry);
}

LedgerReport AllocationLedger::finish_capture() {
    // A thread that began no capture, or has only joined one, gets a report of zeros and leaves
    // any joined capture open.
    const std::optional<LedgerCapture> capture = take_thread_capture();
    return capture ? capture->report() : LedgerReport{};
}

void AllocationLedger::abort_capture() { (void)take_thread_capture(); }

OwnerCaptureGuard AllocationLedger::begin_owner_capture(std::uint64_t owner) {
    std::lock_guard entries_lock(entries_mutex_);
    LedgerCapture capture = new_capture(owner);
    {
        std::lock_guard lock(owner_capture_mutex_);
        // There is one capture per owner: starting another replaces the one still open. The
        // entries lock is still held here, so no booking or removal of the owner's falls between
        // the count and the insertion.
        owner_captures_.insert_or_assign(owner, std::move(capture));
    }
    return OwnerCaptureGuard(*this, owner);
}

LedgerReport AllocationLedger::finish_owner_capture(std::uint64_t owner) {
    std::lock_guard lock(owner_capture_mutex_);
    auto node = owner_captures_.extract(owner);
    // Extracting the capture also ends it, so finishing again gives an empty report.
    return node.empty() ? LedgerReport{} : node.mapped().report();
}

void AllocationLedger::discard_owner_capture(std::uint64_t owner) {
    std::lock_guard lock(owner_capture_mutex_);
    owner_captures_.erase(owner);
}

OwnerGroupReport AllocationLedger::owner_group_report(std::uint64_t owner, std::string_view group) const {
    std::lock_guard lock(groups_mutex_);
    auto it = groups_.find({owner, std::string(group)});
    if (it == groups_.end()) return {};
    const OwnerGroupState& s = it->second;
    return {s.host_visible_bytes, s.device_local_bytes, s.peak_bytes, s.bytes_per_label};
}

OwnerCaptureGuard::OwnerCaptureGuard(OwnerCaptureGuard&& other) noexcept
    : ledger_(other.ledger_), owner_(other.owner_), active_(std::exchange(other.active_, false)) {}

// A guard that goes out of scope without finish, for example when an exception passes through,
// drops its capture. A guard that was moved from or finished is inactive and leaves the map alone.
OwnerCaptureGuard::~OwnerCaptureGuard() {
    if (active_) ledger_->discard_owner_capture(owner_);
}

LedgerReport OwnerCaptureGuard::finish() {
    if (!active_) return {};
    // Cleared so that the destructor does not later discard a capture opened for the same owner
    // after this one has ended.
    active_ = false;
    return ledger_->finish_owner_capture(owner_);
}

void LedgerCapture::add(std::uint64_t id, const LedgerEntry& entry) {
    // The id set is what lets the start of a capture, an extension and a booking offer the same
    // entry without its bytes being counted twice.
    if (!ids_.insert(id).second) return;
    auto& live_label = live_per_label_[entry.label];
    live_label = saturating_add(live_label, entry.bytes);
    // Peaks per label live in a map of their own, because a label leaves the live map once its
    // bytes are gone while its peak must remain for the report.
    auto& peak_label = peak_per_label_[entry.label];
    peak_label = std::max(peak_label, live_label);
    if (entry.host_visible) {
        live_host_visible_ = saturating_add(live_host_visible_, entry.bytes);
        peak_host_visible_ = std::max(peak_host_visible_, live_host_visible_);
    } else {
        live_device_local_ = saturating_add(live_device_local_, entry.bytes);
        peak_device_local_ = std::max(peak_device_local_, live_device_local_);
    }
    // Taken after either live sum has changed: 60 host-visible bytes followed by 50 device-local
    // ones give a total peak of 110.
    peak_total_ = std::max(peak_total_, saturating_add(live_host_visible_, live_device_local_));
}

void LedgerCapture::remove(std::uint64_t id, const LedgerEntry& entry) {
    // Erasing the id also tells whether the entry was counted here. Without this test, releasing
    // an entry from before the capture would lower sums it never raised.
    if (ids_.erase(id) == 0) return;
    take_from(live_per_label_, entry.label, entry.bytes);
    auto& live = entry.host_visible ? live_host_visible_ : live_device_local_;
    live = floored_sub(live, entry.bytes);
}

LedgerReport LedgerCapture::report() const {
    return {peak_host_visible_, peak_device_local_, peak_total_, live_host_visible_, live_device_local_,
            peak_per_label_};
}

// --- booking -----------------------------------------------------------------

Result<ResourceHandle> register_buffer_with_ledger(std::uint64_t size, bool host_visible, std::string label,
                                                         std::string caller) {
    // The registry may refuse the size, and QV_TRY then returns its error before the ledger holds
    // an entry, so there is nothing to undo. The label is not moved here because the ledger still
    // needs it below.
    QV_TRY(ResourceRegistry::global().track_buffer_allocation_labeled(size, host_visible, label));
    const std::uint64_t id =
        AllocationLedger::global().insert(std::move(label), size, host_visible, ResourceKind::Buffer, std::move(caller));
    return ResourceHandle(ResourceKind::Buffer, host_visible, size, id);
}

// Unlike a buffer booking, this one returns a plain handle and has no refusal to pass on. Textures
// are entered as device-local.
ResourceHandle register_texture_with_ledger(std::uint64_t size, std::string label, std::string caller) {
    ResourceRegistry::global().track_texture_allocation(size);
    const std::uint64_t id =
        AllocationLedger::global().insert(std::move(label), size, false, ResourceKind::Texture, std::move(caller));
    return ResourceHandle(ResourceKind::Texture, false, size, id);
}

Result<ResourceHandle> tracked_host_allocation(std::uint64_t size, std::string label,
                                                     std::source_location location) {
    // Booked as a host-visible buffer, so it can be refused just as one can; the caller text is
    // the source path and line.
    return register_buffer_with_ledger(size, true, std::move(label), caller_label(location));
}

std::string ledger_top_consumers_string() { return AllocationLedger::global().top_consumers_string(); }

void begin_ledger_capture(std::optional<std::uint64_t> owner) { AllocationLedger::global().begin_capture(owner); }

void extend_ledger_capture(std::optional<std::uint64_t> owner) { AllocationLedger::global().extend_capture(owner); }

LedgerReport finish_ledger_capture() { return AllocationLedger::global().finish_capture(); }

void abort_ledger_capture() { AllocationLedger::global().abort_capture(); }

OwnerCaptureGuard begin_owner_capture(std::uint64_t owner) {
    return AllocationLedger::global().begin_owner_capture(owner);
}

void begin_owner_ledger_capture(std::uint64_t owner) {
    // Released without its drop action, so the capture stays open.
    OwnerCaptureGuard guard = AllocationLedger::global().begin_owner_capture(owner);
    // Made inactive before the guard is destroyed at the closing brace, which would otherwise
    // discard the capture just opened. finish_owner_ledger_capture ends it later.
    guard.active_ = false;
}

LedgerReport finish_owner_ledger_capture(std::uint64_t owner) {
    return AllocationLedger::global().finish_owner_capture(owner);
}

// Reports on one fixed group; for another group, ask the ledger's own method, which takes the
// group's name.
OwnerGroupReport owner_group_report(std::uint64_t owner) {
    return AllocationLedger::global().owner_group_report(owner, kHeightStreamingGroup);
}

}  // namespace qv::foundation::memory
