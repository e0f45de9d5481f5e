#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace halvorine {

// The stored settings shared by the engine and the window: one typed value per
// key, with "absent" told apart from "stored", and booleans, numbers and texts
// kept apart (a stored true never reads back as a text).
class SettingsStore {
  public:
    using Value = std::variant<bool, double, std::string>;
    using Observer = std::function<void(const std::string& key)>;

    virtual ~SettingsStore() = default;

    virtual std::optional<Value> value(const std::string& key) const = 0;
    // Keeps the value, readable at once, and has the store written (a store
    // may gather the writes of sets that come close together); false when
    // it cannot be written (the value is still kept for this process).
    // Observers hear of the change on the calling thread.
    virtual bool set(const std::string& key, Value value) = 0;
    // A token for removeObserver.
    virtual int addObserver(Observer observer) = 0;
    virtual void removeObserver(int token) = 0;
};

} // namespace halvorine
