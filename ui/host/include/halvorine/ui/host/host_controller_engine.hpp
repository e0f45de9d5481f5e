#pragma once

#include "halvorine/ui/host/host_controller.hpp"

#include <functional>
#include <memory>

namespace halvorine {
class Executor;
class HostModel;
} // namespace halvorine

namespace halvorine::ui {

// The controller over the host engine's HostModel, which lives on the engine
// executor and is never touched from the GUI thread. The engine thread leaves
// each new state in a HostStateSlot and wakes the GUI thread, which takes the
// newest; Qt only carries the wake-up and the completions. Every operation is
// posted to the engine executor in the order of the calls, so the window's
// own writes (clearError, setSelectedDisplay) land after everything asked
// before them and never overwrite newer engine state. The engine's rules
// (busy, running) decide what a call does; nothing is filtered here.
//
// Completions run on the GUI thread after the state they brought about has
// been taken. A completion still on its way when the controller goes is
// dropped, and so is an operation posted after the model is gone.
class EngineHostController final : public HostController {
    Q_OBJECT

  public:
    // GUI thread. `engine` is the executor the model lives on.
    explicit EngineHostController(std::shared_ptr<Executor> engine, QObject* parent = nullptr);
    ~EngineHostController() override;

    // Engine thread only: the model to drive. Takes its onStateChanged and
    // hands over its current state at once.
    void attach(const std::shared_ptr<HostModel>& model);

    // GUI thread: takes the newest snapshot now instead of at the next
    // wake-up. The first window reads the state it opens with once (which
    // face to show), so it must not open on the empty state of before
    // attach.
    void pull();

    QString name() const override { return name_; }

    using HostController::refreshDisplays;
    using HostController::refreshPermissions;
    using HostController::resumeIfEnabled;
    using HostController::start;
    using HostController::stop;
    void start(Completion done) override;
    void stop(Completion done) override;
    void resumeIfEnabled(Completion done) override;
    void refreshDisplays(std::function<void(bool)> done) override;
    void refreshPermissions(Completion done) override;
    void shutdown(Completion done) override;
    void act(HostAction action) override;
    void requestScreenPermission() override;
    void requestInput() override;
    void openPermissionSettings(bool screen) override;
    void setVideoQuality(const QString& quality) override;
    void setPowerPolicy(const QString& policy) override;
    void installMicrophone() override;
    void clearError() override;
    void setSelectedDisplay(uint displayID) override;

  private:
    struct Link;

    // Runs `action` on the engine executor with the model, if it is still
    // there.
    void post(std::function<void(HostModel&)> action);
    std::shared_ptr<Link> link_;
    QString name_;
};

} // namespace halvorine::ui
