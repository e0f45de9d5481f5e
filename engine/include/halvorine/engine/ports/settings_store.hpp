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
    using WriteFailed = std::function<void()>;

    virtual ~SettingsStore() = default;

    virtual std::optional<Value> value(const std::string& key) const = 0;
    // Keeps the value, readable at once, and has it written. A store may
    // gather the sets that come close together into one later write, so
    // whether the value reached storage is not known here: a write that
    // fails is told to the write-failure handler. False only when the value
    // itself can never be written (it is kept for this process alone).
    // Observers hear of the change on the calling thread.
    virtual bool set(const std::string& key, Value value) = 0;
    // A token for removeObserver.
    virtual int addObserver(Observer observer) = 0;
    virtual void removeObserver(int token) = 0;
    // Called when writing starts to fail: on the first failed write after
    // the store was made or after a write that succeeded, and not again for
    // the failures that follow it, so a person hears of it once. Called on
    // the thread that wrote, which may be any. One handler (none: nobody is
    // told); once this returns, the one it replaced is not running on any
    // other thread and is never called again.
    virtual void setOnWriteFailed(WriteFailed onWriteFailed) = 0;
};

} // namespace halvorine
