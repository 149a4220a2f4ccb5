// Borrows of a native object held by a Python object, for the length of one
// method call. Python code can run in the middle of a call (a number's
// __float__ during argument conversion, a path's __fspath__ when a
// certificate is written) and may call back into the same object: a method
// that changes the object must find no other call on it, and a method that
// reads it must find none changing it. Refusals are RuntimeErrors "Already
// borrowed" (an exclusive borrow while any call holds the object) and
// "Already mutably borrowed" (a shared borrow while a call changes it).
//
//     cls.def("set_x", borrowed(&set_x), ...);  // set_x(Thing&, ...): exclusive
//     cls.def("x", borrowed(&x), ...);          // x(const Thing&, ...): shared
//
// The bookkeeping is only touched with the interpreter lock held.
#pragma once

#include <type_traits>
#include <unordered_map>
#include <utility>

#include "py/exceptions.hpp"

namespace qv::py {

namespace call_borrow_detail {

// Objects with a call in progress: -1 held exclusively, n > 0 held by n
// shared calls. An object leaves the map when its last call ends.
inline std::unordered_map<const void*, int>& borrows() {
    static auto* held = new std::unordered_map<const void*, int>();
    return *held;
}

}  // namespace call_borrow_detail

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(const void* object) : object_(object) {
        if (!call_borrow_detail::borrows().try_emplace(object, -1).second)
            raise_exception(PyExc_RuntimeError, "Already borrowed");
    }
    ~ExclusiveBorrow() { call_borrow_detail::borrows().erase(object_); }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    const void* object_;
};

class SharedBorrow {
public:
    explicit SharedBorrow(const void* object) : object_(object) {
        auto [entry, added] = call_borrow_detail::borrows().try_emplace(object, 1);
        if (added) return;
        if (entry->second < 0) raise_exception(PyExc_RuntimeError, "Already mutably borrowed");
        ++entry->second;
    }
    ~SharedBorrow() {
        auto& held = call_borrow_detail::borrows();
        auto entry = held.find(object_);
        if (entry == held.end()) return;
        if (entry->second > 1) {
            --entry->second;
        } else {
            held.erase(entry);
        }
    }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    const void* object_;
};

// The method `fn` with the object borrowed around the whole call, argument
// conversion included: shared when `fn` takes it const, else exclusive.
template <class Self, class R, class... Args>
auto borrowed(R (*fn)(Self&, Args...)) {
    return [fn](Self& self, Args... args) -> R {
        using Borrow = std::conditional_t<std::is_const_v<Self>, SharedBorrow, ExclusiveBorrow>;
        Borrow borrow(&self);
        return fn(self, std::forward<Args>(args)...);
    };
}

}  // namespace qv::py
