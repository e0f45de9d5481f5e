#include "halvorine/ui/host/host_controller_engine.hpp"

#include "halvorine/core/base/executor.hpp"
#include "halvorine/core/base/raw_enum.hpp"
#include "halvorine/engine/host_model.hpp"
#include "halvorine/ui/host/host_controller_state_slot.hpp"

#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <utility>
#include <variant>

namespace halvorine::ui {

// What the engine-side tasks share with the controller. They hold it, so it
// outlives the controller; `controller` is cleared when the controller goes,
// under the lock every hand-off to the GUI thread takes.
struct EngineHostController::Link {
    std::shared_ptr<Executor> engine;
    HostStateSlot slot;
    // Engine thread only.
    std::weak_ptr<HostModel> model;

    std::mutex mutex;
    EngineHostController* controller = nullptr;

    // Any thread: runs `task` on the GUI thread unless the controller is gone
    // by then. Qt drops the posted call with its receiver.
    void toGui(std::function<void(EngineHostController&)> task) {
        std::lock_guard lock(mutex);
        if (controller == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            controller, [c = controller, task = std::move(task)] { task(*c); }, Qt::QueuedConnection);
    }

    // Engine thread.
    void publish(const HostModel& from) {
        if (slot.put({from.state(), from.name()})) {
            toGui([](EngineHostController& c) { c.pull(); });
        }
    }

    // A completion for the engine that runs `done` on the GUI thread.
    static HostController::Completion back(std::shared_ptr<Link> link, HostController::Completion done) {
        return [link = std::move(link), done = std::move(done)] {
            link->toGui([done](EngineHostController&) {
                if (done) {
                    done();
                }
            });
        };
    }
};

namespace {

std::optional<Uuid> uuid(const QString& text) {
    return Uuid::parse(text.toUpper().toStdString());
}

// The cases of a visit, one lambda each.
template <class... Case> struct Cases : Case... { using Case::operator()...; };
template <class... Case> Cases(Case...) -> Cases<Case...>;

} // namespace

EngineHostController::EngineHostController(std::shared_ptr<Executor> engine, QObject* parent)
    : HostController(parent), link_(std::make_shared<Link>()) {
    link_->engine = std::move(engine);
    link_->controller = this;
}

EngineHostController::~EngineHostController() {
    std::lock_guard lock(link_->mutex);
    link_->controller = nullptr;
}

void EngineHostController::attach(const std::shared_ptr<HostModel>& model) {
    link_->model = model;
    model->onStateChanged = [link = std::weak_ptr<Link>(link_),
                             weak = std::weak_ptr<HostModel>(model)](const HostState&) {
        const auto self = link.lock();
        const auto from = weak.lock();
        if (self && from) {
            self->publish(*from);
        }
    };
    link_->publish(*model);
}

void EngineHostController::pull() {
    auto snapshot = link_->slot.take();
    if (!snapshot) {
        return;
    }
    const QString name = QString::fromStdString(snapshot->name);
    const bool renamed = name != name_;
    name_ = name;
    const HostState before = state();
    applyState(std::move(snapshot->state));
    // A new name alone is a change as well.
    if (renamed && state() == before) {
        Q_EMIT stateChanged();
    }
}

void EngineHostController::post(std::function<void(HostModel&)> action) {
    link_->engine->post([link = link_, action = std::move(action)] {
        if (const auto model = link->model.lock()) {
            action(*model);
        }
    });
}

void EngineHostController::start(Completion done) {
    post([done = Link::back(link_, std::move(done))](HostModel& m) { m.start(done); });
}

void EngineHostController::stop(Completion done) {
    post([done = Link::back(link_, std::move(done))](HostModel& m) { m.stop(done); });
}

void EngineHostController::resumeIfEnabled(Completion done) {
    post([done = Link::back(link_, std::move(done))](HostModel& m) { m.resumeIfEnabled(done); });
}

void EngineHostController::shutdown(Completion done) {
    post([done = Link::back(link_, std::move(done))](HostModel& m) { m.shutdown(done); });
}

void EngineHostController::refreshDisplays(std::function<void(bool)> done) {
    post([link = link_, done = std::move(done)](HostModel& m) {
        m.refreshDisplays([link, done](bool listed) {
            link->toGui([done, listed](EngineHostController&) {
                if (done) {
                    done(listed);
                }
            });
        });
    });
}

void EngineHostController::refreshPermissions(Completion done) {
    // The read publishes before it returns, so the wake-up for the new
    // permissions is queued ahead of the completion.
    post([done = Link::back(link_, std::move(done))](HostModel& m) {
        m.refreshPermissions();
        done();
    });
}

void EngineHostController::requestScreenPermission() {
    post([](HostModel& m) { m.requestScreenPermission(); });
}

void EngineHostController::requestInput() {
    post([](HostModel& m) { m.requestInput(); });
}

void EngineHostController::openPermissionSettings(bool screen) {
    post([screen](HostModel& m) { m.openPermissionSettings(screen); });
}

// One case per action of host_actions.hpp. An id that is not one reaches
// nothing; a revoke still completes.
void EngineHostController::act(HostAction action) {
    std::visit(
        Cases{
            [&](host_action::OpenPairing) { post([](HostModel& m) { m.openPairing(); }); },
            [&](host_action::ClosePairing) { post([](HostModel& m) { m.closePairing(); }); },
            [&](const host_action::ResolveRegistrationApproval& a) {
                if (const auto id = uuid(a.approvalID)) {
                    post([id = *id, allow = a.allow](HostModel& m) {
                        m.resolveRegistrationApproval(id, allow);
                    });
                }
            },
            [&](const host_action::DesignateHost& a) {
                if (const auto id = uuid(a.deviceID)) {
                    post([id = *id](HostModel& m) { m.designateHost(id); });
                }
            },
            [&](const host_action::Rename& a) {
                if (const auto id = uuid(a.deviceID)) {
                    post([id = *id, name = a.newName.toStdString()](HostModel& m) { m.rename(id, name); });
                }
            },
            [&](host_action::Revoke& a) {
                // An id the registry does not hold still reaches the engine, which says so.
                const auto id = uuid(a.deviceID);
                post([id, done = Link::back(link_, std::move(a.done))](HostModel& m) {
                    if (id) {
                        m.revoke(*id, done);
                    } else {
                        done();
                    }
                });
            },
        },
        action);
}

void EngineHostController::setVideoQuality(const QString& quality) {
    if (const auto value = fromRawValue<VideoQuality>(quality.toStdString())) {
        post([value = *value](HostModel& m) { m.setVideoQuality(value); });
    }
}

void EngineHostController::setPowerPolicy(const QString& policy) {
    if (const auto value = fromRawValue<KeepAwakePolicy>(policy.toStdString())) {
        post([value = *value](HostModel& m) { m.setPowerPolicy(value); });
    }
}

void EngineHostController::installMicrophone() {
    post([](HostModel& m) { m.installMicrophone(); });
}

void EngineHostController::clearError() {
    post([](HostModel& m) { m.clearError(); });
}

void EngineHostController::setSelectedDisplay(uint displayID) {
    post([displayID](HostModel& m) { m.selectDisplay(displayID); });
}

} // namespace halvorine::ui
