#pragma once

#include "halvorine/engine/ports/settings_store.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace halvorine {

// The settings as one JSON object in a file of the user's configuration
// folder. The file is read once, when the store is made, and written whole
// on a thread of the store's own: to a temporary file beside it, flushed,
// renamed over the old one and the folder flushed, so a crash leaves the old
// file or the new one, never a torn one. A value set is read back at once;
// the write it asks for waits `writeDelay` and then takes whatever is set by
// then, so a burst of sets (a phone repeating a message thousands of times a
// second) costs one write, not one each. Writes still pending when the store
// goes are made before it is gone. Temporary files that a killed process left
// beside the file are removed when the store is made.
//
// JSON booleans read back as bool, numbers as double, strings as text; keys
// holding anything else (null, arrays, objects) read as absent but are kept
// in the file. A file that is not a JSON object is moved aside to
// "<name>.corrupt" (replacing an earlier one) and the store starts empty, so
// the user's broken edit can still be looked at while the host goes on with
// its defaults.
//
// One instance is shared by the engine and the window: every member may be
// called from any thread. Observers are called on the thread that set the
// value; once removeObserver returns, the observer is not running on any
// other thread and is never called again.
class JsonSettingsStore : public SettingsStore {
  public:
    // $XDG_CONFIG_HOME/halvorine/settings.json, or $HOME/.config/... when
    // XDG_CONFIG_HOME is unset or not absolute.
    static std::filesystem::path defaultPath();

    static constexpr std::chrono::milliseconds defaultWriteDelay{200};

    JsonSettingsStore();
    explicit JsonSettingsStore(std::filesystem::path file,
                               std::chrono::milliseconds writeDelay = defaultWriteDelay);
    // Makes the pending write.
    ~JsonSettingsStore() override;
    JsonSettingsStore(const JsonSettingsStore&) = delete;
    JsonSettingsStore& operator=(const JsonSettingsStore&) = delete;

    std::optional<Value> value(const std::string& key) const override;
    // False when the value cannot be written as JSON (a non-finite number,
    // text that is not UTF-8): it is kept for this process and left out of
    // the file, and every other setting is still written. Whether the file
    // could be written is known only once the write is made.
    bool set(const std::string& key, Value value) override;
    // Makes the pending write now, on this thread; false when the file could
    // not be written (the values are still kept for this process).
    bool flush();
    int addObserver(Observer observer) override;
    void removeObserver(int token) override;
    // Called on the store's writer thread, or on the thread that flushes.
    void setOnWriteFailed(WriteFailed onWriteFailed) override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace halvorine
