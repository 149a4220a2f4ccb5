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
#include <tuple>
#include <vector>

#include "foundation/util/thread_object.hpp"

namespace qv::text::shaping {

// Several working vectors that one stage always takes together, in one
// slot of the thread's: a look-up of the thread's storage costs a call
// into the loader each time, so a stage that needs three vectors takes
// them with one. The same rules as for one vector hold for each.
template <class Use, class... Ts>
class ScratchVectors {
public:
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
    using Values = std::tuple<std::vector<Ts>...>;

    ScratchVectors() {
        Slot& slot = thread_slot();
        if (!slot.busy) {
            slot.busy = true;
            slot_ = &slot;
            values_ = &slot.values;
            std::apply([](auto&... v) { (v.clear(), ...); }, *values_);
        }
    }
    ~ScratchVectors() {
        if (!slot_) return;
        std::apply([](auto&... v) { (release(v), ...); }, *values_);
        slot_->busy = false;
    }
    ScratchVectors(const ScratchVectors&) = delete;
    ScratchVectors& operator=(const ScratchVectors&) = delete;

    template <std::size_t I>
    std::tuple_element_t<I, Values>& get() noexcept {
        return std::get<I>(*values_);
    }

private:
    struct Slot {
        Values values;
        bool busy = false;
    };
    static Slot& thread_slot() { return foundation::util::thread_object<Slot>(); }
    template <class T>
    static void release(std::vector<T>& v) {
        if (v.capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(v);
        else v.clear();
    }

    Slot* slot_ = nullptr;  // the thread's, while this holder has it
    Values own_;
    Values* values_ = &own_;
};

template <class T, class Use>
class ScratchVector {
public:
    static constexpr std::size_t kKeptBytes = ScratchVectors<Use, T>::kKeptBytes;

    std::vector<T>& operator*() noexcept { return held_.template get<0>(); }
    std::vector<T>* operator->() noexcept { return &held_.template get<0>(); }

private:
    ScratchVectors<Use, T> held_;
};

}  // namespace qv::text::shaping
