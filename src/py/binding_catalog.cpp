#include "py/binding_catalog.hpp"

#include <stdexcept>

namespace qv::py {

void contribute_all(BindingCatalog& catalog);  // contributions.cpp

void BindingCatalog::add_function(std::string name, FunctionFactory factory) {
    auto [it, inserted] = entries_.emplace(std::move(name), Entry{EntryKind::Function, std::move(factory), {}});
    if (!inserted) throw std::logic_error("binding '" + it->first + "' contributed twice");
}

void BindingCatalog::add_class(std::string name, ClassFactory factory) {
    auto [it, inserted] = entries_.emplace(std::move(name), Entry{EntryKind::Class, {}, std::move(factory)});
    if (!inserted) throw std::logic_error("binding '" + it->first + "' contributed twice");
}

const BindingCatalog::Entry* BindingCatalog::find(std::string_view name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> BindingCatalog::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [name, _] : entries_) out.push_back(name);
    return out;
}

const BindingCatalog& built_catalog() {
    // Filled once, under the interpreter lock of the first import, and never
    // destroyed: the factories keep Python objects (the default values of
    // arguments), and the process's exit handlers run after the interpreter
    // has finalised, when releasing them would crash.
    static const BindingCatalog* const catalog = [] {
        auto* c = new BindingCatalog;
        contribute_all(*c);
        return c;
    }();
    return *catalog;
}

std::string signature_doc(std::string_view name, std::string_view params, std::string_view prose) {
    std::string doc;
    doc.reserve(name.size() + params.size() + prose.size() + 8);
    doc.append(name).append("(").append(params).append(")\n--\n\n").append(prose);
    return doc;
}

}  // namespace qv::py
