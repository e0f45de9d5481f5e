#pragma once

#include "halvorine/ui/host/host_controller.hpp"
#include "halvorine/ui/host/host_setup_progress.hpp"
#include "halvorine/ui/host/host_setup_rules.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

namespace halvorine::ui {

// What the setup wizard does, apart from how it looks: the primary button,
// Back, starting the host and opening pairing on the connection step, and
// the wizard's reactions to appearing, going away, step changes and new
// invitations. One per presentation of the wizard; the view calls `appear`
// and `disappear` and binds to the rest.
class HostSetupFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        halvorine::ui::HostController* controller READ controller WRITE setController NOTIFY wiringChanged)
    Q_PROPERTY(
        halvorine::ui::HostSetupProgress* progress READ progress WRITE setProgress NOTIFY wiringChanged)
    // A host operation that the wizard waits for is under way.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    // On this visit of the step the user was already sent to the permission.
    Q_PROPERTY(bool requested READ requested NOTIFY changed)
    // The open invitation (or the one being prepared) is the wizard's own.
    Q_PROPERTY(bool ownsInvite READ ownsInvite NOTIFY changed)
    Q_PROPERTY(bool copied READ copied WRITE setCopied NOTIFY changed)
    // The primary button's title as its English key.
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    // Back and the primary button.
    Q_PROPERTY(bool footerEnabled READ footerEnabled NOTIFY changed)
    Q_PROPERTY(Section connectionSection READ connectionSectionValue NOTIFY changed)

  public:
    enum Section {
        Nothing = int(HostSetupConnectionSection::nothing),
        Loading = int(HostSetupConnectionSection::loading),
        QrCode = int(HostSetupConnectionSection::qrCode),
        Paired = int(HostSetupConnectionSection::paired),
        NewCode = int(HostSetupConnectionSection::newCode),
    };
    Q_ENUM(Section)

    explicit HostSetupFlow(QObject* parent = nullptr);
    ~HostSetupFlow() override;

    HostController* controller() const { return controller_; }
    void setController(HostController* controller);
    HostSetupProgress* progress() const { return progress_; }
    void setProgress(HostSetupProgress* progress);

    bool checking() const { return checking_; }
    bool requested() const { return requested_; }
    bool ownsInvite() const;
    bool copied() const { return copied_; }
    void setCopied(bool copied);
    HostSetupFacts facts() const;
    QString actionTitle() const { return halvorine::ui::actionTitle(facts()); }
    bool footerEnabled() const;
    HostSetupConnectionSection connectionSection() const { return halvorine::ui::connectionSection(facts()); }
    Section connectionSectionValue() const { return Section(int(connectionSection())); }

    // The wizard came on screen: a presentation starts from nothing of the
    // last one, reads the permissions and, on the connection step, gets the
    // host ready.
    Q_INVOKABLE void appear();
    // The wizard went away: its own invitation is closed.
    Q_INVOKABLE void disappear();
    // The primary button. Never cancelled by the wizard.
    Q_INVOKABLE void proceed();
    Q_INVOKABLE void back();
    // The connection page's "Pair Another iPhone" and "Open New QR Code".
    Q_INVOKABLE void openPairing();

  Q_SIGNALS:
    void wiringChanged();
    void changed();
    // Setup was finished: the wizard's owner closes it.
    void finished();

  private:
    // Run only while this object lives: a completion that comes back after
    // the wizard went away has no wizard to act on.
    std::function<void()> guarded(std::function<void()> then);
    void setChecking(bool checking);
    void proceedWithPermissions();
    // `keyed`: the run that follows the step, cancelled by a step change or
    // the wizard going away; the primary button's run is not.
    void prepareConnection(bool keyed);
    void openOwnedPairing();
    void stepChanged();
    void controllerChanged();
    bool hasPairedDevice() const;
    QString openInvite() const;

    QPointer<HostController> controller_;
    QPointer<HostSetupProgress> progress_;
    bool shown_ = false;
    bool checking_ = false;
    bool requested_ = false;
    bool copied_ = false;
    // Bumped when the step changes and when the wizard goes away; a keyed run
    // that sees another number after the host started stops there.
    std::uint64_t generation_ = 0;
    HostSetupStep lastStep_ = HostSetupStep::screen;
    QString lastInvite_;
    // The session of the invitation that the wizard's own request produced.
    // Only that invitation is ever closed by the wizard: one the controller
    // closed itself (paired, expired, cancelled) and another opened from
    // the tray meanwhile are not the wizard's.
    QString ownedInvite_;
    // A request is out and its invitation not yet published: the next new
    // invitation is the wizard's. It lapses when the host stops or reports
    // a failure.
    bool claimPending_ = false;
    QString claimFrom_;
    QString claimError_;
    bool claimHadError_ = false;
};

} // namespace halvorine::ui
