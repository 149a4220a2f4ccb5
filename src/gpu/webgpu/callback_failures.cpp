#include "gpu/webgpu/callback_failures.hpp"

#include <atomic>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

namespace qv::gpu {
namespace {

// A spin lock rather than a mutex: taking it never throws, and it is held
// only for the copy of one exception pointer.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) flag_.wait(true, std::memory_order_relaxed);
    }
    void unlock() noexcept {
        flag_.clear(std::memory_order_release);
        flag_.notify_one();
    }

private:
    std::atomic_flag flag_;
};

struct Unclaimed {
    SpinLock lock;
    std::exception_ptr first;
    std::atomic<std::uint64_t> count{0};
};

// Never destroyed (callbacks may come while the process's statics go), and
// made in storage of its own, so that making it cannot fail either.
Unclaimed& unclaimed() noexcept {
    alignas(Unclaimed) static unsigned char storage[sizeof(Unclaimed)];
    static Unclaimed* instance = new (storage) Unclaimed;
    return *instance;
}

}  // namespace

Error callback_failure_error(const std::exception_ptr& failure, std::string_view doing) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return Error::from_os(ENOMEM, doing);
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: as much out of
        // memory as a refused allocation.
        return Error::from_os(ENOMEM, doing);
    } catch (const std::exception& e) {
        return Error::device(std::string(doing) + ": " + e.what());
    } catch (...) {
        return Error::device(std::string(doing) + ": an exception of an unknown type");
    }
}

void keep_unclaimed_failure(std::exception_ptr failure) noexcept {
    if (!failure) return;
    Unclaimed& u = unclaimed();
    u.lock.lock();
    if (!u.first) u.first = std::move(failure);
    u.count.fetch_add(1, std::memory_order_release);
    u.lock.unlock();
}

UnclaimedCallbackFailures take_unclaimed_callback_failures() noexcept {
    Unclaimed& u = unclaimed();
    if (u.count.load(std::memory_order_acquire) == 0) return {};
    UnclaimedCallbackFailures taken;
    u.lock.lock();
    taken.first = std::exchange(u.first, nullptr);
    taken.count = u.count.exchange(0, std::memory_order_acq_rel);
    u.lock.unlock();
    return taken;
}

}  // namespace qv::gpu
