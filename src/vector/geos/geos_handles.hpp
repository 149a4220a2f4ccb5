// The independent planar geometry library (GEOS, through its reentrant C
// API) as the engine holds it: one context per call, so no state is shared
// between calls, and geometries owned until handed to the library or
// destroyed. The verification oracle and buffering use it.
#pragma once

#include <geos_c.h>

#include <string>
#include <utility>

namespace qv::vector::geos {

// A library context that keeps the library's last error text.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    GEOSContextHandle_t get() const { return handle_; }
    // Empty until the library reports an error.
    const std::string& last_message() const { return message_; }

private:
    GEOSContextHandle_t handle_;
    std::string message_;
};

// A geometry the library made, destroyed with its context unless released.
class Geometry {
public:
    Geometry(GEOSContextHandle_t context, GEOSGeometry* geometry) : context_(context), geometry_(geometry) {}
    Geometry(const Context& context, GEOSGeometry* geometry) : Geometry(context.get(), geometry) {}
    ~Geometry() {
        if (geometry_ != nullptr) GEOSGeom_destroy_r(context_, geometry_);
    }
    Geometry(Geometry&& other) noexcept : context_(other.context_), geometry_(std::exchange(other.geometry_, nullptr)) {}
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;
    Geometry& operator=(Geometry&&) = delete;

    const GEOSGeometry* get() const { return geometry_; }
    GEOSGeometry* release() { return std::exchange(geometry_, nullptr); }
    explicit operator bool() const { return geometry_ != nullptr; }

private:
    GEOSContextHandle_t context_;
    GEOSGeometry* geometry_;
};

}  // namespace qv::vector::geos
