// Narrowing features to the property columns a caller asked for.
#pragma once

#include <string>
#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::geo::vector_read {

// Every object's "properties" replaced by the members whose names are in
// `columns` (order and duplicates do not matter; names compare byte for
// byte), an empty object when it had none; other members and non-object
// values unchanged. A wanted name no feature has is no error.
// The same narrowing of one value, with the wanted names already gathered.
void filter_feature_columns(nlohmann::json& feature, const std::set<std::string_view>& wanted);

std::vector<nlohmann::json> filter_columns(std::vector<nlohmann::json> features,
                                           const std::vector<std::string>& columns);

}  // namespace qv::geo::vector_read
