// Host copies of what a device computed, for work whose result depends on
// nothing but its description (a lookup table of one size made by one
// program): whoever needs the same result again on that device uploads the
// copy instead of dispatching the work again, which on a software
// rasteriser costs seconds.
//
// Copies belong to the device they were read back from: the store opens
// when the device is requested and is dropped before the device is
// released (like the object cache), so no other device, even one that
// later gets the same handle, ever sees them. A device that did not come
// from request_device keeps nothing. A few copies are kept per device; past
// the bound, the least recently used goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/object_cache.hpp"

namespace qv::gpu {

inline constexpr std::size_t kDeviceResultCapacity = 8;

// The bytes kept for the key on this device, or null.
std::shared_ptr<const std::vector<std::uint8_t>> find_device_result(const Device& device, const CacheKey& key);
// Keeps the bytes under the key (replacing what it held), together with a
// reference to every object the key names, so that an identity in the key
// cannot be reused by another object while the copy lives. Returns the
// bytes, shared with the store when it kept them, so that the caller can go
// on using them without a copy.
std::shared_ptr<const std::vector<std::uint8_t>> keep_device_result(const Device& device, CacheKey key,
                                                                    std::vector<std::uint8_t> bytes);

// The store's lifetime, tied to DeviceContext by request_device: opening
// twice keeps the first store, closing drops every copy.
void open_device_results(const Device& device);
void close_device_results(const Device& device);

}  // namespace qv::gpu
