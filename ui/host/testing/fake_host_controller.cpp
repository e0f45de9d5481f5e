#include "fake_host_controller.hpp"

#include "halvorine/core/base/date.hpp"
#include "halvorine/core/base/raw_enum.hpp"

#include <QDateTime>
#include <type_traits>
#include <variant>

namespace halvorine::ui {

template <class C> void FakeHostController::runFirst(std::vector<C>& pending) {
    if (pending.empty()) {
        return;
    }
    C first = std::move(pending.front());
    pending.erase(pending.begin());
    if constexpr (std::is_same_v<C, Completion>) {
        if (first) {
            first();
        }
    }
}

void FakeHostController::update(const std::function<void(HostState&)>& change) {
    HostState next = state();
    change(next);
    applyState(std::move(next));
}

void FakeHostController::setName(QString name) {
    name_ = std::move(name);
    Q_EMIT stateChanged();
}

QString FakeHostController::deviceID(int n) {
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

namespace {

Uuid uuidOr(const QVariant& value, const QString& fallback) {
    const QString text = value.isValid() && !value.toString().isEmpty() ? value.toString() : fallback;
    return Uuid::parse(text.toUpper().toStdString()).value_or(Uuid::random());
}

std::string utf8(const QVariant& value) {
    return value.toString().toStdString();
}

} // namespace

void FakeHostController::apply(const QVariantMap& changes) {
    HostState s = state();
    auto has = [&](const char* key) { return changes.contains(QLatin1String(key)); };
    auto get = [&](const char* key) { return changes.value(QLatin1String(key)); };
    if (has("status"))
        s.status = utf8(get("status"));
    if (has("pairingMessage"))
        s.pairingMessage = utf8(get("pairingMessage"));
    if (has("running"))
        s.running = get("running").toBool();
    if (has("busy"))
        s.busy = get("busy").toBool();
    if (has("screenAllowed"))
        s.screenAllowed = get("screenAllowed").toBool();
    if (has("inputAllowed"))
        s.inputAllowed = get("inputAllowed").toBool();
    if (has("permissionSettingsPage"))
        s.permissionSettingsPage = get("permissionSettingsPage").toBool();
    if (has("videoQualityChanging"))
        s.videoQualityChanging = get("videoQualityChanging").toBool();
    if (has("isPreventingSleep"))
        s.isPreventingSleep = get("isPreventingSleep").toBool();
    if (has("microphoneReady"))
        s.microphoneReady = get("microphoneReady").toBool();
    if (has("videoQuality")) {
        s.videoQuality = fromRawValue<VideoQuality>(utf8(get("videoQuality"))).value_or(s.videoQuality);
    }
    if (has("powerPolicy")) {
        s.powerPolicy = fromRawValue<KeepAwakePolicy>(utf8(get("powerPolicy"))).value_or(s.powerPolicy);
    }
    // A null clears an optional text; any other value sets it.
    auto setText = [&](const char* key, std::optional<std::string>& text) {
        if (!has(key)) {
            return;
        }
        const QVariant value = get(key);
        text = value.isNull() || !value.isValid() ? std::nullopt : std::optional(utf8(value));
    };
    setText("error", s.error);
    setText("registrationProblem", s.registrationProblem);
    setText("microphoneInstallIssue", s.microphoneInstallIssue);
    if (has("displays")) {
        s.displays.clear();
        for (const QVariant& item : get("displays").toList()) {
            const QVariantMap d = item.toMap();
            DisplayInfo display;
            display.id = d.value(QStringLiteral("displayID")).toUInt();
            display.name = utf8(d.value(QStringLiteral("name")));
            display.bounds.width = d.value(QStringLiteral("width")).toDouble();
            display.bounds.height = d.value(QStringLiteral("height")).toDouble();
            display.primary = d.value(QStringLiteral("primary")).toBool();
            s.displays.push_back(display);
        }
    }
    if (has("selectedDisplay"))
        s.selectedDisplay = get("selectedDisplay").toUInt();
    const Uuid hostID = s.registration ? s.registration->id() : Uuid::random();
    if (has("devices")) {
        const QVariant devices = get("devices");
        if (devices.isNull() || !devices.isValid()) {
            s.registration.reset();
        } else {
            std::vector<DeviceCredential> list;
            int n = 0;
            for (const QVariant& item : devices.toList()) {
                const QVariantMap d = item.toMap();
                ++n;
                const Date created =
                    d.contains(QStringLiteral("createdAt"))
                        ? date::fromUnix(
                              double(d.value(QStringLiteral("createdAt")).toDateTime().toMSecsSinceEpoch()) /
                              1000.0)
                        : date::fromUnix(1.7e9 + n * 86400.0);
                list.emplace_back(uuidOr(d.value(QStringLiteral("id")), deviceID(n)),
                                  utf8(d.value(QStringLiteral("name"))), std::string(64, 'a'), created);
            }
            s.registration.emplace(hostID, std::move(list));
        }
    }
    if (has("controllerID") && s.registration) {
        s.registration->setController(uuidOr(get("controllerID"), QString()));
    }
    if (has("connected")) {
        s.connectedDevices.clear();
        for (const QVariant& id : get("connected").toList()) {
            s.connectedDevices.insert(uuidOr(id, QString()));
        }
    }
    if (has("invite")) {
        const QVariant invite = get("invite");
        if (invite.isNull() || !invite.isValid()) {
            s.invite.reset();
        } else {
            const QVariantMap i = invite.toMap();
            const double expiresIn = i.value(QStringLiteral("expiresIn"), 120).toDouble();
            // Text that is not UTF-8 cannot be written as JSON: the link fails.
            const std::string name =
                i.value(QStringLiteral("unencodable")).toBool() ? std::string("\xff\xfe") : "Studio Computer";
            s.invite.emplace(hostID, name, "studio.local", 50123,
                             uuidOr(i.value(QStringLiteral("sessionID")), QString()), std::string(32, 'b'),
                             date::now() + expiresIn);
        }
    }
    if (has("approval")) {
        const QVariant approval = get("approval");
        if (approval.isNull() || !approval.isValid()) {
            s.registrationApproval.reset();
        } else {
            const QVariantMap a = approval.toMap();
            RegistrationApproval made;
            made.id = uuidOr(a.value(QStringLiteral("id")), QString());
            made.name = utf8(a.value(QStringLiteral("name")));
            made.hostID = hostID;
            s.registrationApproval = made;
        }
    }
    if (has("name")) {
        name_ = get("name").toString();
    }
    applyState(std::move(s));
    Q_EMIT stateChanged();
}

void FakeHostController::clearCalls() {
    calls_.clear();
    Q_EMIT callsChanged();
}

void FakeHostController::record(const QString& call) {
    calls_.append(call);
    Q_EMIT callsChanged();
}

void FakeHostController::completeStart() {
    runFirst(starts_);
}
void FakeHostController::completeStop() {
    runFirst(stops_);
}
void FakeHostController::completeResume() {
    runFirst(resumes_);
}
void FakeHostController::completeRevoke() {
    runFirst(revokes_);
}
void FakeHostController::completeShutdown() {
    runFirst(shutdowns_);
}
void FakeHostController::completeRefreshPermissions() {
    runFirst(permissions_);
}

void FakeHostController::completeRefreshDisplays(bool listed) {
    if (refreshes_.empty()) {
        return;
    }
    auto first = std::move(refreshes_.front());
    refreshes_.erase(refreshes_.begin());
    if (first) {
        first(listed);
    }
}

void FakeHostController::start(Completion done) {
    record(QStringLiteral("start"));
    starts_.push_back(std::move(done));
}

void FakeHostController::stop(Completion done) {
    record(QStringLiteral("stop"));
    stops_.push_back(std::move(done));
}

void FakeHostController::resumeIfEnabled(Completion done) {
    record(QStringLiteral("resumeIfEnabled"));
    resumes_.push_back(std::move(done));
}

void FakeHostController::refreshDisplays(std::function<void(bool)> done) {
    record(QStringLiteral("refreshDisplays"));
    refreshes_.push_back(std::move(done));
}

void FakeHostController::refreshPermissions(Completion done) {
    record(QStringLiteral("refreshPermissions"));
    if (permissionsCompleteAtOnce) {
        if (done) {
            done();
        }
        return;
    }
    permissions_.push_back(std::move(done));
}

void FakeHostController::act(HostAction action) {
    record(describe(action));
    if (auto* revoke = std::get_if<host_action::Revoke>(&action)) {
        revokes_.push_back(std::move(revoke->done));
    }
}

void FakeHostController::shutdown(Completion done) {
    record(QStringLiteral("shutdown"));
    shutdowns_.push_back(std::move(done));
}

void FakeHostController::openPermissionSettings(bool screen) {
    record(screen ? QStringLiteral("openPermissionSettings:screen")
                  : QStringLiteral("openPermissionSettings:input"));
}

void FakeHostController::setVideoQuality(const QString& quality) {
    record(QStringLiteral("setVideoQuality:") + quality);
}

void FakeHostController::setPowerPolicy(const QString& policy) {
    record(QStringLiteral("setPowerPolicy:") + policy);
}

void FakeHostController::clearError() {
    record(QStringLiteral("clearError"));
    update([](HostState& s) { s.error.reset(); });
}

void FakeHostController::setSelectedDisplay(uint displayID) {
    record(QStringLiteral("setSelectedDisplay:") + QString::number(displayID));
    update([displayID](HostState& s) { s.selectedDisplay = displayID; });
}

} // namespace halvorine::ui
