#pragma once

#include "halvorine/ui/shared/ui_settings.hpp"

#include <memory>

namespace halvorine {
class SettingsStore;
}

namespace halvorine::ui {

// The windows' settings over the store the host engine uses, so both read
// and write one file. Booleans stay Booleans, numbers are stored as numbers
// and texts as texts; other values are not stored. A change made on the GUI
// thread is signalled at once; one made elsewhere (the engine storing
// "hostEnabled") reaches the GUI thread queued, so views never run on the
// engine thread.
class StoreUiSettings final : public UiSettings {
    Q_OBJECT
  public:
    // GUI thread. The store's observers may be called from any thread.
    explicit StoreUiSettings(std::shared_ptr<SettingsStore> store, QObject* parent = nullptr);
    ~StoreUiSettings() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;

  private:
    std::shared_ptr<SettingsStore> store_;
    int observer_ = 0;
};

} // namespace halvorine::ui
