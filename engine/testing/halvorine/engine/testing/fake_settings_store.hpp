#pragma once

#include "halvorine/engine/ports/settings_store.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace halvorine::testing {

// Settings in memory, with every write kept in order.
class FakeSettingsStore : public SettingsStore {
  public:
    std::optional<Value> value(const std::string& key) const override;
    bool set(const std::string& key, Value value) override;
    int addObserver(Observer observer) override;
    void removeObserver(int token) override;
    void setOnWriteFailed(WriteFailed onWriteFailed) override { onWriteFailed_ = std::move(onWriteFailed); }

    std::map<std::string, Value> values;
    std::vector<std::pair<std::string, Value>> writes;
    // While set, each set's write fails (the value is still kept); the first
    // failure after a write that succeeded is told, on the setting thread.
    bool failWrites = false;

  private:
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
    WriteFailed onWriteFailed_;
    bool failing_ = false;
};

} // namespace halvorine::testing
