/*
 * Lets one instance of a program per user and login session receive messages from later ones over
 * a local socket. The constructor derives the socket name, so processes with the same identity
 * meet on it. isClient either finds a running instance or tries to become the server itself;
 * sendMessage calls it first, then writes one frame and waits for the one-byte acknowledgement
 * that receiveConnection sends back.
 */
#include "platform/localpeer/localpeer.h"

#include "platform/localpeer/localpeer_frame.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegExp>

#include <memory>

#include <unistd.h>

namespace {

QString LoginSession()
{
    const QByteArray session = qgetenv("XDG_SESSION_ID");
    if (!session.isEmpty())
        return QStringLiteral("session:") + QString::fromLocal8Bit(session);
    return QStringLiteral("display:") + QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

QString ProgramIdentity()
{
    // Resolves symbolic links, so starts through different links share one identity. The result is
    // empty when the file no longer exists, hence the fallback.
    QString path = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (path.isEmpty())
        path = QCoreApplication::applicationFilePath();
    return path.toLower();
}

}  // namespace

QtLocalPeer::QtLocalPeer(QObject *parent, const QString &appId) : QObject(parent)
{
    m_id = appId.isEmpty() ? ProgramIdentity() : appId;
    // User and session are part of the hash, so the same program under another user gets another
    // socket name.
    const QString identity = m_id + QLatin1Char('\n') + QString::number(::getuid()) + QLatin1Char('\n') + LoginSession();
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex();
    // The program's base name keeps the socket recognisable in the temporary folder.
    QString base = QFileInfo(m_id).fileName().toLower();
    base.remove(QRegExp(QStringLiteral("[^a-z0-9_]")));
    // At most 24 + 6 + 24 = 54 characters, as socket paths are limited in length.
    m_socketName = base.left(24) + QStringLiteral("-peer-") + QString::fromLatin1(digest.left(24));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection);
}

bool QtLocalPeer::isClient()
{
    // Without this check the server would connect to itself below and take itself for a client.
    if (m_server->isListening())
        return false;
    // Someone accepting on the name is the running instance. (Listening first would not tell:
    // with access options Qt binds elsewhere and renames over the name.)
    QLocalSocket probe;
    probe.connectToServer(m_socketName);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return true;
    }
    // Nobody accepts: none runs, or a killed instance left its socket.
    QLocalServer::removeServer(m_socketName);
    // Only an address in use means another instance won; other listen failures return false, just
    // as success does.
    return !m_server->listen(m_socketName) && m_server->serverError() == QAbstractSocket::AddressInUseError;
}

bool QtLocalPeer::sendMessage(const QString &message, int timeout)
{
    // This has a side effect: with no instance running, the call tries to make this process the
    // server.
    if (!isClient())
        return false;
    const std::string frame = PeerFrameMake(message.toUtf8().toStdString());
    if (frame.empty())
        return false;
    QElapsedTimer clock;
    clock.start();
    // One time budget for all the waits below: with a timeout of 5000, a connect taking 200 ms
    // leaves 4800. It stops at 0 because Qt takes -1 as waiting without limit.
    const auto left = [&] { return qMax(0, timeout - int(clock.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(frame.data(), qint64(frame.size()));
    // One wait may write only part of the frame.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(left()))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(left()))
            return false;
    char ack = 0;
    return socket.read(&ack, 1) == 1 && ack == LOCALPEER_ACK;
}

void QtLocalPeer::receiveConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // A frame can arrive in pieces, so each connection gathers its own bytes here; the
        // handler's copy of the pointer keeps the buffer alive.
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, pending] {
            pending->append(socket->readAll());
            std::string text;
            size_t used = 0;
            switch (PeerFrameParse(pending->constData(), size_t(pending->size()), &text, &used)) {
            case PeerFrameStatus::NeedMore:
                return;
            case PeerFrameStatus::Bad:
                // Closes without an acknowledgement, which makes the waiting sendMessage return
                // false.
                socket->abort();
                return;
            case PeerFrameStatus::Done:
                break;
            }
            pending->clear();
            socket->write(&LOCALPEER_ACK, 1);
            // Pushes the acknowledgement out before the signal, so the sender does not wait for
            // the slots to finish.
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(QString::fromUtf8(text.data(), int(text.size())));
        });
    }
}
