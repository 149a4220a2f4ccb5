#include "gpu/webgpu/device_results.hpp"
#include "foundation/util/fork_safe_registry.hpp"

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace qv::gpu {
namespace {

struct KeptCopy {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::vector<CachedObject> kept;
    std::uint64_t last_use = 0;
};

struct DeviceResultStore {
    std::unordered_map<std::string, KeptCopy> results;
    std::uint64_t clock = 0;
};

struct ResultRegistry {
    std::mutex mutex;
    std::unordered_map<WGPUDevice, DeviceResultStore> devices;
};

// Never destroyed, like the object cache: at exit the driver may be gone
// before static destructors would release the objects the keys name. A
// forked child starts with an empty one: its lock may be held by a thread
// the child does not have, and the parent's devices are not the child's.
ResultRegistry& result_registry() { return foundation::util::fork_safe_registry<ResultRegistry>(); }

}  // namespace

std::shared_ptr<const std::vector<std::uint8_t>> find_device_result(const Device& device, const CacheKey& key) {
    if (!device || !key.keyable()) return nullptr;
    ResultRegistry& r = result_registry();
    std::lock_guard lock(r.mutex);
    const auto store = r.devices.find(device.get());
    if (store == r.devices.end()) return nullptr;
    const auto it = store->second.results.find(key.bytes());
    if (it == store->second.results.end()) return nullptr;
    it->second.last_use = ++store->second.clock;
    return it->second.bytes;
}

std::shared_ptr<const std::vector<std::uint8_t>> keep_device_result(const Device& device, CacheKey key,
                                                                    std::vector<std::uint8_t> bytes) {
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    if (!device || !key.keyable()) return shared;
    // Released after the lock: releasing the objects a key named calls into
    // the driver.
    std::vector<KeptCopy> dropped;
    ResultRegistry& r = result_registry();
    std::lock_guard lock(r.mutex);
    const auto store = r.devices.find(device.get());
    if (store == r.devices.end()) return shared;
    DeviceResultStore& kept = store->second;
    KeptCopy& entry = kept.results[key.bytes()];
    dropped.push_back(std::move(entry));
    entry = KeptCopy{shared, key.take_kept(), ++kept.clock};
    while (kept.results.size() > kDeviceResultCapacity) {
        auto oldest = kept.results.begin();
        for (auto it = kept.results.begin(); it != kept.results.end(); ++it)
            if (it->second.last_use < oldest->second.last_use) oldest = it;
        dropped.push_back(std::move(oldest->second));
        kept.results.erase(oldest);
    }
    return shared;
}

void open_device_results(const Device& device) {
    if (!device) return;
    ResultRegistry& r = result_registry();
    std::lock_guard lock(r.mutex);
    r.devices.try_emplace(device.get());
}

void close_device_results(const Device& device) {
    if (!device) return;
    DeviceResultStore dropped;
    {
        ResultRegistry& r = result_registry();
        std::lock_guard lock(r.mutex);
        const auto it = r.devices.find(device.get());
        if (it == r.devices.end()) return;
        dropped = std::move(it->second);
        r.devices.erase(it);
    }
    // `dropped` releases the copies and the objects their keys named here,
    // outside the lock.
}

}  // namespace qv::gpu
