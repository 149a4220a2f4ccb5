// The large arrays of an overlay layer (an image's pixels, a vector layer's
// vertices and indices), never changed once made: copies of a layer share
// them instead of holding them twice, which is what lets a staged scene
// review keep the live stacks' layers at no cost. New contents are a new
// value, so no holder ever sees another's change.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace qv::viewer::terrain {

template <class T>
class SharedArray {
public:
    SharedArray() = default;
    SharedArray(std::vector<T> values)  // NOLINT: implicit on purpose
        : values_(std::make_shared<const std::vector<T>>(std::move(values))) {}

    const std::vector<T>& values() const noexcept { return values_ ? *values_ : no_values(); }
    const T* data() const noexcept { return values().data(); }
    std::size_t size() const noexcept { return values().size(); }
    bool empty() const noexcept { return values().empty(); }
    const T& operator[](std::size_t i) const noexcept { return values()[i]; }
    auto begin() const noexcept { return values().begin(); }
    auto end() const noexcept { return values().end(); }
    // How many values hold these contents (0 for none).
    long use_count() const noexcept { return values_.use_count(); }

private:
    static const std::vector<T>& no_values() noexcept {
        static const std::vector<T> none;
        return none;
    }
    std::shared_ptr<const std::vector<T>> values_;
};

}  // namespace qv::viewer::terrain
