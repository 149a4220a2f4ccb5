// Two small pieces every command and record shares: how the diagnostic form
// lays out a value's fields, and the optional record held in an allocation of
// its own (the large terrain-shading records, so that every command does not
// grow to the size of the largest one).
#pragma once

#include <memory>
#include <utility>

namespace qv::viewer::commands {

// Unit: the name alone. Positional: "Name(a, b)". Named: "Name { a: 1, b: 2 }".
enum class FieldLayout { Unit, Positional, Named };

// An optional value on the heap, copied deeply (a copied command owns its own
// records, as commands move between threads).
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    T& emplace(T value = T{}) {
        value_ = std::make_unique<T>(std::move(value));
        return *value_;
    }
    void reset() noexcept { value_.reset(); }

private:
    std::unique_ptr<T> value_;
};

}  // namespace qv::viewer::commands
