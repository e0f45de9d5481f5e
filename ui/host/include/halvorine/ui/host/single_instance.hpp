#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace halvorine::ui {

// One application per user: the first process holds a lock file and listens
// on a local socket beside it; a later one finds the lock held, connects, and
// asks the first to bring its window forward. Both live in a folder only the
// user can enter (the runtime folder), so nobody else can reach the socket.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // $XDG_RUNTIME_DIR/halvorine, or a folder of the user's in the system's
    // temporary folder when there is no runtime folder.
    static QString defaultFolder();

    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this process is the one, and listens from now on. False: another
    // one runs; it has been asked to come forward when it could be reached.
    bool claim();

  Q_SIGNALS:
    // Another launch asked for the window.
    void activationRequested();

  private:
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace halvorine::ui
