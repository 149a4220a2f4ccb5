// The ordered name/value pairs a family reports about itself. Python sees
// them as a dict whose key order callers rely on, so the order is fixed here
// rather than in the binding; 32-bit floats are widened exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::scene::settings {

using SettingValue = std::variant<bool, std::int64_t, double, std::string, std::vector<double>>;

struct SettingEntry {
    std::string_view key;
    SettingValue value;

    bool operator==(const SettingEntry&) const = default;
};

using SettingEntries = std::vector<SettingEntry>;

}  // namespace qv::scene::settings
