#include "halvorine/engine/testing/fake_settings_store.hpp"

#include <utility>

namespace halvorine::testing {

std::optional<SettingsStore::Value> FakeSettingsStore::value(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool FakeSettingsStore::set(const std::string& key, Value value) {
    values[key] = value;
    writes.emplace_back(key, std::move(value));
    // A copy: an observer may add or remove observers.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        observer(key);
    }
    if (!failWrites) {
        failing_ = false;
    } else if (!std::exchange(failing_, true) && onWriteFailed_) {
        onWriteFailed_();
    }
    return true;
}

int FakeSettingsStore::addObserver(Observer observer) {
    observers_.emplace(nextToken_, std::move(observer));
    return nextToken_++;
}

void FakeSettingsStore::removeObserver(int token) {
    observers_.erase(token);
}

} // namespace halvorine::testing
