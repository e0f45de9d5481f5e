#pragma once

#include "halvorine/engine/ports/settings_store.hpp"

#include <filesystem>
#include <memory>

namespace halvorine {

// The settings as one JSON object in a file of the user's configuration
// folder. The file is read once, when the store is made, and written whole
// after every `set`: to a temporary file beside it, flushed, renamed over
// the old one and the folder flushed, so a crash leaves the old file or the
// new one, never a torn one.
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

    JsonSettingsStore();
    explicit JsonSettingsStore(std::filesystem::path file);
    ~JsonSettingsStore() override;
    JsonSettingsStore(const JsonSettingsStore&) = delete;
    JsonSettingsStore& operator=(const JsonSettingsStore&) = delete;

    std::optional<Value> value(const std::string& key) const override;
    bool set(const std::string& key, Value value) override;
    int addObserver(Observer observer) override;
    void removeObserver(int token) override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace halvorine
