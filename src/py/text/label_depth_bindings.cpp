// _reserve_label_depth_host_allocation and _LabelDepthHostAllocation: the
// Python package's label depth arrays live in host memory that the engine
// does not allocate, but they count against the host-visible budget like
// its own buffers. A reservation books the size in the ledger and the
// registry and holds the booking until closed or collected; no memory is
// allocated here.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "foundation/memory/ledger.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/call_borrow.hpp"
#include "py/exceptions.hpp"

namespace qv::py::text {

namespace {

constexpr const char* kAllocationDoc =
    "Internal scoped reservation used by `_DepthOcclusionSampler`. It is not\n"
    "re-exported from the public `quarvex` package.";

constexpr const char* kReserveDoc =
    "Internal scoped host-visible reservation for compile-time label depth\n"
    "arrays. The returned object holds the authoritative tracker entry until\n"
    "`close()` or garbage collection.";

struct PyLabelDepthHostAllocation {
    std::optional<foundation::memory::ResourceHandle> handle;  // present while active
    std::uint64_t bytes = 0;
};

bool close_reservation(PyLabelDepthHostAllocation& self) {
    if (!self.handle) return false;
    // Dropping the handle releases the booking, exactly once.
    std::optional<foundation::memory::ResourceHandle> released = std::move(self.handle);
    self.handle.reset();
    return true;
}

std::string reservation_repr(const PyLabelDepthHostAllocation& self) {
    return "_LabelDepthHostAllocation(bytes=" + std::to_string(self.bytes) +
           ", active=" + (self.handle ? "true" : "false") + ")";
}

pyb::object label_depth_allocation_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<PyLabelDepthHostAllocation> cls(m, "_LabelDepthHostAllocation", kAllocationDoc,
                                                    pyb::is_final());
        // Read-only and without documentation.
        const auto property = pyb::reinterpret_borrow<pyb::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
        cls.attr("bytes") = property(
            pyb::cpp_function([](const PyLabelDepthHostAllocation& s) { return s.bytes; }, pyb::is_method(cls)));
        cls.attr("active") = property(pyb::cpp_function(
            [](const PyLabelDepthHostAllocation& s) { return s.handle.has_value(); }, pyb::is_method(cls)));
        cls.def("close", borrowed(&close_reservation),
                "close($self)\n--\n\nRelease now; returns true exactly once.");
        cls.def("__repr__", borrowed(&reservation_repr), "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

pyb::object reserve_label_depth_host_allocation(const pyb::object& bytes, const pyb::object& label) {
    const std::uint64_t size = u64_argument(bytes, "bytes");
    std::string owned_label = text_argument(label, "label");
    auto booked = foundation::memory::register_buffer_with_ledger(size, true, std::move(owned_label),
                                                      foundation::memory::caller_label(std::source_location::current()));
    if (!booked) raise(booked.error());
    return pyb::cast(PyLabelDepthHostAllocation{std::move(booked).value(), size});
}

}  // namespace

}  // namespace qv::py::text

namespace qv::py::text {

void contribute_label_depth(BindingCatalog& catalog) {
    catalog.add_class("_LabelDepthHostAllocation", &label_depth_allocation_type);
    add_documented_function(catalog, "_reserve_label_depth_host_allocation", "bytes, label",
                            kReserveDoc, &reserve_label_depth_host_allocation,
                            pyb::arg("bytes"), pyb::arg("label"));
}

}  // namespace qv::py::text
