#include "halvorine/ui/host/host_setup_progress.hpp"

namespace halvorine::ui {

static_assert(int(HostSetupProgress::Connection) == int(HostSetupStep::connection));

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

std::optional<HostSetupStep> hostSetupStep(int raw) {
    if (raw < 0 || raw > int(HostSetupStep::connection)) {
        return std::nullopt;
    }
    return HostSetupStep(raw);
}

QString title(HostSetupStep step) {
    switch (step) {
    case HostSetupStep::screen:
        return QStringLiteral("Screen");
    case HostSetupStep::input:
        return QStringLiteral("Input");
    case HostSetupStep::preferences:
        return QStringLiteral("Preferences");
    case HostSetupStep::connection:
        return QStringLiteral("Connection");
    }
    return {};
}

HostSetupProgress::HostSetupProgress(QObject* parent) : QObject(parent) {}

HostSetupProgress::HostSetupProgress(UiSettings& defaults, bool hasExistingRegistration, bool hasUsedHost,
                                     QObject* parent)
    : QObject(parent), hasExistingRegistration_(hasExistingRegistration), hasUsedHost_(hasUsedHost) {
    setSettings(&defaults);
    load();
}

void HostSetupProgress::setSettings(UiSettings* settings) {
    if (loaded_ || settings == defaults_) {
        return;
    }
    if (defaults_) {
        disconnect(defaults_, nullptr, this, nullptr);
    }
    defaults_ = settings;
    if (defaults_) {
        // The flags are read from the store on every access; tell the
        // bindings when anyone writes them.
        connect(defaults_, &UiSettings::valueChanged, this, [this](const QString& changed) {
            if (changed == key(screenRequestedKey) || changed == key(inputRequestedKey)) {
                Q_EMIT requestedChanged();
            }
        });
    }
    Q_EMIT settingsChanged();
}

void HostSetupProgress::componentComplete() {
    load();
}

void HostSetupProgress::load() {
    if (loaded_ || !defaults_) {
        return;
    }
    loaded_ = true;
    // Only a stored Boolean counts: anything else is ignored and replaced
    // below, so the fallback decides at most once.
    const QVariant stored = defaults_->value(key(completedKey));
    completed_ =
        stored.typeId() == QMetaType::Bool ? stored.toBool() : hasExistingRegistration_ || hasUsedHost_;
    const QVariant storedStep = defaults_->value(key(stepKey));
    bool isNumber = false;
    const int raw = storedStep.isValid() ? storedStep.toInt(&isNumber) : 0;
    step_ = hostSetupStep(isNumber ? raw : 0).value_or(HostSetupStep::screen);
    defaults_->setValue(key(completedKey), completed_);
    Q_EMIT completedChanged();
    Q_EMIT stepChanged();
    Q_EMIT requestedChanged();
}

void HostSetupProgress::setCompleted(bool completed) {
    if (completed_ == completed) {
        return;
    }
    completed_ = completed;
    Q_EMIT completedChanged();
}

void HostSetupProgress::setStep(HostSetupStep step) {
    const bool changed = step_ != step;
    step_ = step;
    // While setup is being reviewed the stored step stays where setup ended.
    if (!completed_ && defaults_) {
        defaults_->setValue(key(stepKey), int(step));
    }
    if (changed) {
        Q_EMIT stepChanged();
    }
}

void HostSetupProgress::setStepValue(int raw) {
    if (const auto step = hostSetupStep(raw)) {
        setStep(*step);
    }
}

bool HostSetupProgress::screenRequested() const {
    return defaults_ && defaults_->boolValue(key(screenRequestedKey), false);
}

void HostSetupProgress::setScreenRequested(bool requested) {
    if (defaults_) {
        defaults_->setValue(key(screenRequestedKey), requested);
    }
}

bool HostSetupProgress::inputRequested() const {
    return defaults_ && defaults_->boolValue(key(inputRequestedKey), false);
}

void HostSetupProgress::setInputRequested(bool requested) {
    if (defaults_) {
        defaults_->setValue(key(inputRequestedKey), requested);
    }
}

void HostSetupProgress::resume(bool screenAllowed, bool inputAllowed) {
    if (!screenAllowed) {
        setStep(HostSetupStep::screen);
    } else if (!inputAllowed && int(step_) >= int(HostSetupStep::preferences)) {
        setStep(HostSetupStep::input);
    }
}

bool HostSetupProgress::finish(bool screenAllowed, bool inputAllowed, bool serverReady) {
    if (screenAllowed && inputAllowed && serverReady) {
        setCompleted(true);
        if (defaults_) {
            defaults_->setValue(key(completedKey), true);
        }
        return true;
    }
    if (!(screenAllowed && inputAllowed)) {
        resume(screenAllowed, inputAllowed);
    }
    return false;
}

} // namespace halvorine::ui
