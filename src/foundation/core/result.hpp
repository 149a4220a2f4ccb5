// A small expected-style result: native code returns errors as values and
// only the Python binding boundary turns them into exceptions.
#pragma once

#include <cassert>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

class Error;

// Thrown only when code reads the wrong side of a result: a broken invariant
// of the program, which the binding boundary reports as an internal fault.
class BadResultAccess : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, G>>>
    Result(Unexpected<G> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { check(true); return std::get<0>(state_); }
    const T& value() const& { check(true); return std::get<0>(state_); }
    T&& value() && { check(true); return std::get<0>(std::move(state_)); }
    E& error() & { check(false); return std::get<1>(state_); }
    const E& error() const& { check(false); return std::get<1>(state_); }
    E&& error() && { check(false); return std::get<1>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    void check(bool want_value) const {
        if (ok() != want_value)
            throw BadResultAccess(want_value ? "result holds an error, not a value"
                                             : "result holds a value, not an error");
    }
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G, class = std::enable_if_t<std::is_constructible_v<E, G>>>
    Result(Unexpected<G> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    void value() const {
        if (!ok()) throw BadResultAccess("result holds an error, not a value");
    }
    E& error() & { check_error(); return std::get<1>(state_); }
    const E& error() const& { check_error(); return std::get<1>(state_); }
    E&& error() && { check_error(); return std::get<1>(std::move(state_)); }

private:
    void check_error() const {
        if (ok()) throw BadResultAccess("result holds a value, not an error");
    }
    std::variant<std::monostate, E> state_;
};

}  // namespace qv

// Propagates the error of a result expression out of the enclosing function,
// which must itself return a compatible Result.
#define QV_TRY(expr)                                                 \
    do {                                                             \
        auto&& qv_try_result_ = (expr);                              \
        if (!qv_try_result_.ok())                                    \
            return ::qv::unexpected(std::move(qv_try_result_).error()); \
    } while (0)
