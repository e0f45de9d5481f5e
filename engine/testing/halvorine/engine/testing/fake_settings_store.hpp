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

    std::map<std::string, Value> values;
    std::vector<std::pair<std::string, Value>> writes;
    // While set, writes report failure (the value is still kept).
    bool failWrites = false;

  private:
    std::map<int, Observer> observers_;
    int nextToken_ = 1;
};

} // namespace halvorine::testing
