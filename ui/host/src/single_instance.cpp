#include "halvorine/ui/host/single_instance.hpp"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace halvorine::ui {

namespace {

constexpr int connectAttempts = 50;
constexpr int attemptWaitMs = 100;

} // namespace

QString SingleInstance::defaultFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        return runtime + QStringLiteral("/halvorine");
    }
    return QDir::tempPath() + QStringLiteral("/halvorine-") + QString::number(::getuid());
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // Whoever connects asks for the window; what it writes is not read.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            Q_EMIT activationRequested();
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    QDir().mkpath(folder_);
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socketPath = folder_ + QStringLiteral("/window");
    lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/app.lock"));
    // A lock is stale only when the process that took it is gone, however
    // long it has been held.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        QLocalServer::removeServer(socketPath);
        server_.listen(socketPath);
        return true;
    }
    lock_.reset();
    // The first process may be starting and not listening yet.
    for (int attempt = 0; attempt < connectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(attemptWaitMs)) {
            socket.write("show\n");
            socket.waitForBytesWritten(attemptWaitMs);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(attemptWaitMs);
    }
    std::fprintf(stderr, "halvorine: already running, but it does not answer; its lock is %s\n",
                 qPrintable(folder_ + QStringLiteral("/app.lock")));
    return false;
}

} // namespace halvorine::ui
