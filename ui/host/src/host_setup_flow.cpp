#include "halvorine/ui/host/host_setup_flow.hpp"

namespace halvorine::ui {

HostSetupFlow::HostSetupFlow(QObject* parent) : QObject(parent) {}

HostSetupFlow::~HostSetupFlow() {
    disappear();
}

void HostSetupFlow::setController(HostController* controller) {
    if (controller == controller_) {
        return;
    }
    if (controller_) {
        disconnect(controller_, nullptr, this, nullptr);
    }
    controller_ = controller;
    if (controller_) {
        connect(controller_, &HostController::stateChanged, this, &HostSetupFlow::controllerChanged);
        lastInvite_ = openInvite();
    }
    Q_EMIT wiringChanged();
    Q_EMIT changed();
}

void HostSetupFlow::setProgress(HostSetupProgress* progress) {
    if (progress == progress_) {
        return;
    }
    if (progress_) {
        disconnect(progress_, nullptr, this, nullptr);
    }
    progress_ = progress;
    if (progress_) {
        lastStep_ = progress_->step();
        connect(progress_, &HostSetupProgress::stepChanged, this, &HostSetupFlow::stepChanged);
        connect(progress_, &HostSetupProgress::requestedChanged, this, &HostSetupFlow::changed);
        connect(progress_, &HostSetupProgress::completedChanged, this, &HostSetupFlow::changed);
    }
    Q_EMIT wiringChanged();
    Q_EMIT changed();
}

std::function<void()> HostSetupFlow::guarded(std::function<void()> then) {
    return [self = QPointer<HostSetupFlow>(this), then = std::move(then)] {
        if (self && self->controller_ && self->progress_) {
            then();
        }
    };
}

QString HostSetupFlow::openInvite() const {
    return controller_ && controller_->hasInvite() ? controller_->inviteSessionID() : QString();
}

bool HostSetupFlow::hasPairedDevice() const {
    return controller_ && controller_->hasRegistration() && !controller_->devices().isEmpty();
}

bool HostSetupFlow::ownsInvite() const {
    if (!controller_) {
        return false;
    }
    const QString open = openInvite();
    if (!open.isEmpty()) {
        return open == ownedInvite_;
    }
    // Nothing published yet: what is being prepared is what the wizard asked
    // for.
    return claimPending_;
}

void HostSetupFlow::setCopied(bool copied) {
    if (copied_ != copied) {
        copied_ = copied;
        Q_EMIT changed();
    }
}

void HostSetupFlow::setChecking(bool checking) {
    if (checking_ != checking) {
        checking_ = checking;
        Q_EMIT changed();
    }
}

HostSetupFacts HostSetupFlow::facts() const {
    HostSetupFacts f;
    f.checking = checking_;
    if (progress_) {
        f.step = progress_->step();
        f.screenRequested = progress_->screenRequested();
        f.inputRequested = progress_->inputRequested();
    }
    if (controller_) {
        f.busy = controller_->busy();
        f.running = controller_->running();
        f.screenAllowed = controller_->screenAllowed();
        f.inputAllowed = controller_->inputAllowed();
        f.permissionSettingsPage = controller_->permissionSettingsPage();
        f.hasPairedDevice = hasPairedDevice();
        f.inviteEncodable = controller_->hasInvite() && !controller_->inviteLink().isEmpty();
    }
    return f;
}

bool HostSetupFlow::footerEnabled() const {
    return !checking_ && !(controller_ && controller_->busy());
}

void HostSetupFlow::appear() {
    if (shown_ || !controller_ || !progress_) {
        return;
    }
    shown_ = true;
    checking_ = false;
    requested_ = false;
    copied_ = false;
    ownedInvite_.clear();
    claimPending_ = false;
    lastStep_ = progress_->step();
    lastInvite_ = openInvite();
    ++generation_;
    Q_EMIT changed();
    controller_->refreshPermissions(
        guarded([this] { progress_->resume(controller_->screenAllowed(), controller_->inputAllowed()); }));
    // The read above may already have moved the step away.
    if (shown_ && progress_->step() == HostSetupStep::connection) {
        prepareConnection(true);
    }
}

void HostSetupFlow::disappear() {
    if (!shown_) {
        return;
    }
    shown_ = false;
    ++generation_;
    if (controller_ && ownsInvite()) {
        controller_->closePairing();
    }
    claimPending_ = false;
}

void HostSetupFlow::stepChanged() {
    Q_EMIT changed();
    if (!shown_ || !progress_ || !controller_) {
        return;
    }
    const HostSetupStep previous = lastStep_;
    const HostSetupStep now = progress_->step();
    if (previous == now) {
        return;
    }
    lastStep_ = now;
    requested_ = false;
    controller_->clearError();
    if (previous == HostSetupStep::connection) {
        if (ownsInvite()) {
            controller_->closePairing();
        }
        ownedInvite_.clear();
        claimPending_ = false;
    }
    ++generation_;
    Q_EMIT changed();
    if (now == HostSetupStep::connection) {
        prepareConnection(true);
    }
}

void HostSetupFlow::controllerChanged() {
    const QString open = openInvite();
    if (open != lastInvite_) {
        lastInvite_ = open;
        if (shown_) {
            copied_ = false;
        }
    }
    if (claimPending_) {
        const bool hasError = controller_->hasError();
        if (!open.isEmpty() && open != claimFrom_) {
            ownedInvite_ = open;
            claimPending_ = false;
        } else if (!controller_->running() ||
                   (hasError && (!claimHadError_ || controller_->error() != claimError_))) {
            // The request came to nothing: what opens later is not the
            // wizard's.
            claimPending_ = false;
        }
    }
    Q_EMIT changed();
}

void HostSetupFlow::openOwnedPairing() {
    claimPending_ = true;
    claimFrom_ = openInvite();
    claimHadError_ = controller_->hasError();
    claimError_ = controller_->error();
    Q_EMIT changed();
    controller_->openPairing();
}

void HostSetupFlow::openPairing() {
    if (controller_ && progress_) {
        openOwnedPairing();
    }
}

void HostSetupFlow::back() {
    if (!progress_) {
        return;
    }
    if (const auto previous = hostSetupStep(progress_->stepValue() - 1)) {
        progress_->setStep(*previous);
    }
}

void HostSetupFlow::proceed() {
    if (!controller_ || !progress_) {
        return;
    }
    controller_->refreshPermissions(guarded([this] { proceedWithPermissions(); }));
}

void HostSetupFlow::proceedWithPermissions() {
    const bool screen = controller_->screenAllowed();
    const bool input = controller_->inputAllowed();
    switch (progress_->step()) {
    case HostSetupStep::screen:
        if (screen) {
            setChecking(true);
            controller_->refreshDisplays([self = QPointer<HostSetupFlow>(this)](bool listed) {
                if (!self || !self->progress_) {
                    return;
                }
                self->setChecking(false);
                if (listed) {
                    self->progress_->setStep(HostSetupStep::input);
                }
            });
            return;
        }
        requested_ = true;
        Q_EMIT changed();
        if (progress_->screenRequested()) {
            if (controller_->permissionSettingsPage()) {
                controller_->openPermissionSettings(true);
            }
        } else {
            progress_->setScreenRequested(true);
            controller_->requestScreenPermission();
        }
        return;
    case HostSetupStep::input:
        if (!screen) {
            progress_->setStep(HostSetupStep::screen);
        } else if (input) {
            progress_->setStep(HostSetupStep::preferences);
        } else {
            requested_ = true;
            Q_EMIT changed();
            if (progress_->inputRequested()) {
                if (controller_->permissionSettingsPage()) {
                    controller_->openPermissionSettings(false);
                }
            } else {
                progress_->setInputRequested(true);
                controller_->requestInput();
            }
        }
        return;
    case HostSetupStep::preferences:
        progress_->resume(screen, input);
        if (progress_->step() == HostSetupStep::preferences) {
            progress_->setStep(HostSetupStep::connection);
        }
        return;
    case HostSetupStep::connection:
        if (!controller_->running()) {
            prepareConnection(false);
        } else if (progress_->finish(screen, input, controller_->running())) {
            Q_EMIT finished();
        }
        return;
    }
}

void HostSetupFlow::prepareConnection(bool keyed) {
    const std::uint64_t generation = generation_;
    controller_->refreshPermissions(guarded([this, keyed, generation] {
        progress_->resume(controller_->screenAllowed(), controller_->inputAllowed());
        if (progress_->step() != HostSetupStep::connection) {
            return;
        }
        setChecking(true);
        controller_->start(guarded([this, keyed, generation] {
            setChecking(false);
            if (keyed && generation != generation_) {
                return;
            }
            if (progress_->step() == HostSetupStep::connection && controller_->running() &&
                !hasPairedDevice()) {
                openOwnedPairing();
            }
        }));
    }));
}

} // namespace halvorine::ui
