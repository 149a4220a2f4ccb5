#include "gpu/webgpu/error_scopes.hpp"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"
#include "foundation/util/fork_safe_registry.hpp"

namespace qv::gpu::detail {

struct OpenScopeEntry {
    WGPUDevice device = nullptr;
    std::thread::id thread;
    // Opened by a side thread: it takes that thread's errors only.
    bool side = false;
    ScopeCatch caught;
};

namespace {

// Every open scope of the process, in the order they were opened.
struct OpenScopes {
    std::mutex mutex;
    std::vector<std::shared_ptr<OpenScopeEntry>> entries;
};

OpenScopes& open_scopes() { return foundation::util::fork_safe_registry<OpenScopes>(); }

thread_local bool on_side_thread = false;

// The scope an error of this thread on `device` lands in: its own innermost
// one, else (not on a side thread) the innermost one another thread that is
// no side thread has open.
OpenScopeEntry* catching_scope_locked(OpenScopes& scopes, WGPUDevice device) {
    const std::thread::id self = std::this_thread::get_id();
    OpenScopeEntry* other = nullptr;
    for (auto it = scopes.entries.rbegin(); it != scopes.entries.rend(); ++it) {
        OpenScopeEntry& entry = **it;
        if (entry.device != device) continue;
        if (entry.thread == self) return &entry;
        if (other == nullptr && !entry.side) other = &entry;
    }
    return on_side_thread ? nullptr : other;
}

// The first of each kind is kept; later ones are taken and dropped, as a
// device scope drops them.
void keep(ScopeCatch& caught, WGPUErrorType type, WGPUStringView message) noexcept {
    const bool memory = type == WGPUErrorType_OutOfMemory;
    WGPUErrorType& slot = memory ? caught.out_of_memory : caught.validation;
    if (slot != WGPUErrorType_NoError) return;
    slot = type;
    std::string& text = memory ? caught.out_of_memory_message : caught.validation_message;
    if (std::exception_ptr failure = run_guarded([&] { text = to_string(message); }); failure && !caught.failure)
        caught.failure = failure;
}

}  // namespace

OpenScope::OpenScope(WGPUDevice device) : entry_(std::make_shared<OpenScopeEntry>()) {
    entry_->device = device;
    entry_->thread = std::this_thread::get_id();
    entry_->side = on_side_thread;
    OpenScopes& scopes = open_scopes();
    std::lock_guard lock(scopes.mutex);
    scopes.entries.push_back(entry_);
}

OpenScope::~OpenScope() {
    if (entry_) static_cast<void>(close());
}

ScopeCatch OpenScope::close() {
    OpenScopes& scopes = open_scopes();
    {
        std::lock_guard lock(scopes.mutex);
        std::erase(scopes.entries, entry_);
    }
    ScopeCatch caught = std::move(entry_->caught);
    entry_.reset();
    return caught;
}

bool offer_to_open_scope(WGPUDevice device, WGPUErrorType type, WGPUStringView message) noexcept {
    if (type != WGPUErrorType_Validation && type != WGPUErrorType_OutOfMemory) return false;
    try {
        OpenScopes& scopes = open_scopes();
        std::lock_guard lock(scopes.mutex);
        OpenScopeEntry* entry = catching_scope_locked(scopes, device);
        if (entry == nullptr) return false;
        keep(entry->caught, type, message);
        return true;
    } catch (...) {
        // The system refused the lock: the handler hears the error instead.
        return false;
    }
}

SideThreadMark::SideThreadMark() noexcept : was_side_(on_side_thread) { on_side_thread = true; }
SideThreadMark::~SideThreadMark() { on_side_thread = was_side_; }

}  // namespace qv::gpu::detail
