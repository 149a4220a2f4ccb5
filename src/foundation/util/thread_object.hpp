// An object of the calling thread's own, made at its first use on the
// thread and destroyed when the thread ends, reached at every later use by
// one load of a thread-local pointer. A thread_local object with a
// constructor or a destructor is reached through its guard and its exit
// registration as well, and in a shared library each of those is a call
// into the loader: a call path that takes a few such objects (a short
// text's shaping takes seven) pays for twenty or more.
//
//     struct Kept { std::vector<int> values; };
//     Kept& kept = foundation::util::thread_object<Kept>();
//
// `Use` tells apart objects of one type kept for different purposes.
// Nothing may ask for the object from a destructor that runs as the thread
// ends, after the object's own (as for any thread_local object).
#pragma once

namespace qv::foundation::util {

namespace detail {

template <class T, class Use>
struct ThreadObjectSlot {
    // Constant-initialised and trivially destroyed: no guard, no exit
    // registration.
    static inline thread_local T* object = nullptr;
};

template <class T, class Use>
[[gnu::noinline]] T& make_thread_object() {
    struct Owner {
        T value{};
        ~Owner() { ThreadObjectSlot<T, Use>::object = nullptr; }
    };
    thread_local Owner owner;
    ThreadObjectSlot<T, Use>::object = &owner.value;
    return owner.value;
}

}  // namespace detail

template <class T, class Use = T>
T& thread_object() {
    if (T* object = detail::ThreadObjectSlot<T, Use>::object) [[likely]]
        return *object;
    return detail::make_thread_object<T, Use>();
}

}  // namespace qv::foundation::util
