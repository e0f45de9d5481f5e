#pragma once

#include "halvorine/driver/audio_plugin.h"
#include "value.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvorine::driver {

// A host for the plug-in that keeps what the driver tells it: its storage,
// the change notifications and the configuration-change requests. Callbacks
// may arrive on the driver's own threads.
class RecordingHost {
  public:
    struct Notification {
        AudioObjectID object;
        std::vector<AudioObjectPropertyAddress> addresses;
        std::vector<std::uint32_t> selectors() const;
    };

    RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    AudioServerPlugInHostRef ref() const { return &binding_.interface; }

    std::vector<Notification> notifications() const;
    void clearNotifications();
    // Waits until `object` was notified of `selector`; false after `limit`.
    bool waitForNotification(AudioObjectID object, std::uint32_t selector,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<std::uint64_t> configurationRequests() const;
    // Waits until the driver asked for `count` changes in all; false after
    // `limit`.
    bool waitForConfigurationRequests(std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Removes and returns the requests not yet handed out, in order.
    std::vector<std::uint64_t> takeConfigurationRequests();

    // Storage, keyed by the key's text.
    void store(const std::string& key, ValueRef value);
    HvValueRef stored(const std::string& key) const;
    int storageWrites() const;
    // Makes CopyFromStorage answer this status (still handing out the stored
    // value, as a faulty host might).
    void failCopiesWith(HvStatus status) { copyStatus_ = status; }

  private:
    struct Binding {
        AudioServerPlugInHostInterface interface;
        RecordingHost* owner;
    };
    static RecordingHost& of(AudioServerPlugInHostRef host);
    static HvStatus propertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object, uint32_t count,
                                      const AudioObjectPropertyAddress* addresses);
    static HvStatus copyFromStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef* outValue);
    static HvStatus writeToStorage(AudioServerPlugInHostRef host, HvValueRef key, HvValueRef value);
    static HvStatus requestConfigurationChange(AudioServerPlugInHostRef host, AudioObjectID device,
                                               uint64_t action, void* info);

    Binding binding_;
    mutable std::mutex mutex_;
    std::condition_variable called_;
    std::vector<Notification> notifications_;
    std::vector<std::uint64_t> requests_;
    std::size_t requestsTaken_ = 0;
    std::map<std::string, ValueRef> storage_;
    int storageWrites_ = 0;
    HvStatus copyStatus_ = kHvNoError;
};

} // namespace halvorine::driver
