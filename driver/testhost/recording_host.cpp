#include "recording_host.hpp"

#include <type_traits>

namespace halvorine::driver {

std::vector<std::uint32_t> RecordingHost::Notification::selectors() const {
    std::vector<std::uint32_t> out;
    for (const auto& address : addresses) {
        out.push_back(address.mSelector);
    }
    return out;
}

RecordingHost::RecordingHost()
    : binding_{{&propertiesChanged, &copyFromStorage, &writeToStorage, &requestConfigurationChange}, this} {}

RecordingHost& RecordingHost::of(AudioServerPlugInHostRef host) {
    static_assert(std::is_standard_layout_v<Binding>, "the interface's address must be the binding's");
    return *reinterpret_cast<const Binding*>(host)->owner;
}

HvStatus RecordingHost::propertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object, uint32_t count,
                                          const AudioObjectPropertyAddress* addresses) {
    RecordingHost& self = of(host);
    std::lock_guard lock(self.mutex_);
    self.notifications_.push_back(
        {object, std::vector<AudioObjectPropertyAddress>(addresses, addresses + count)});
    self.called_.notify_all();
    return kHvNoError;
}

HvStatus RecordingHost::copyFromStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef* outValue) {
    RecordingHost& self = of(host);
    auto text = stringOf(key);
    if (!text || outValue == nullptr) {
        return kHvErrorIllegalOperation;
    }
    std::lock_guard lock(self.mutex_);
    auto it = self.storage_.find(std::string(*text));
    *outValue = it == self.storage_.end() ? nullptr : HvRetain(it->second.get());
    return self.copyStatus_;
}

HvStatus RecordingHost::writeToStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef value) {
    RecordingHost& self = of(host);
    auto text = stringOf(key);
    if (!text) {
        return kHvErrorIllegalOperation;
    }
    std::lock_guard lock(self.mutex_);
    // Kept beyond the module's unloading, so a copy of our own: the
    // original's release function lives in the module.
    self.storage_[std::string(*text)] = copyValue(value);
    ++self.storageWrites_;
    return kHvNoError;
}

HvStatus RecordingHost::requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID,
                                                   uint64_t action, void*) {
    RecordingHost& self = of(host);
    std::lock_guard lock(self.mutex_);
    self.requests_.push_back(action);
    self.called_.notify_all();
    return kHvNoError;
}

std::vector<RecordingHost::Notification> RecordingHost::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

void RecordingHost::clearNotifications() {
    std::lock_guard lock(mutex_);
    notifications_.clear();
}

bool RecordingHost::waitForNotification(AudioObjectID object, std::uint32_t selector,
                                        std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, limit, [&] {
        for (const auto& n : notifications_) {
            for (const auto& address : n.addresses) {
                if (n.object == object && address.mSelector == selector) {
                    return true;
                }
            }
        }
        return false;
    });
}

bool RecordingHost::waitForConfigurationRequests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

std::vector<std::uint64_t> RecordingHost::configurationRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::uint64_t> RecordingHost::takeConfigurationRequests() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> out(requests_.begin() + static_cast<std::ptrdiff_t>(requestsTaken_),
                                   requests_.end());
    requestsTaken_ = requests_.size();
    return out;
}

void RecordingHost::store(const std::string& key, ValueRef value) {
    std::lock_guard lock(mutex_);
    storage_[key] = std::move(value);
}

HvValueRef RecordingHost::stored(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = storage_.find(key);
    return it == storage_.end() ? nullptr : it->second.get();
}

int RecordingHost::storageWrites() const {
    std::lock_guard lock(mutex_);
    return storageWrites_;
}

} // namespace halvorine::driver
