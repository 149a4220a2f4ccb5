// Working vectors that a shaping call fills and drops before it returns,
// kept per thread from one call to the next: a label-sized call otherwise
// spends a good part of its time allocating them. Each `Use` names one
// kept vector; a second holder of the same one on the thread (a nested
// call) gets a vector of its own, so holders never share values. What a
// holder leaves is cleared when it lets go, and a vector grown beyond
// kKeptBytes is freed then, so a very long text holds no memory after its
// call. The bound keeps a paragraph's vectors (a 2,000-character one needs
// some 200 KiB): freed, they sit at the top of the heap, which the
// allocator hands back to the kernel, and the next paragraph then pays a
// page fault for every page it touches again.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::text::shaping {

template <class T, class Use>
class ScratchVector {
public:
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

    ScratchVector() {
        Slot& slot = thread_slot();
        if (!slot.busy) {
            slot.busy = true;
            slot_ = &slot;
            values_ = &slot.values;
            values_->clear();
        }
    }
    ~ScratchVector() {
        if (!slot_) return;
        if (values_->capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(*values_);
        else values_->clear();
        slot_->busy = false;
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

    std::vector<T>& operator*() noexcept { return *values_; }
    std::vector<T>* operator->() noexcept { return values_; }

private:
    struct Slot {
        std::vector<T> values;
        bool busy = false;
    };
    static Slot& thread_slot() {
        thread_local Slot slot;
        return slot;
    }

    Slot* slot_ = nullptr;  // the thread's, while this holder has it
    std::vector<T> own_;
    std::vector<T>* values_ = &own_;
};

}  // namespace qv::text::shaping
