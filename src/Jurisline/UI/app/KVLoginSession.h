// KVLoginSession: what the main window does with the SDK's messages about its login. The
// registration answer (54003: the page is told, the context filled; an account logged in
// elsewhere asks whether to push that login out and registers again), the connection state
// (45035: tray notices; a lost connection tears the session down and ends the round of the run
// loop with 1), the server's logout (54021: page told, session torn down, a notice), and the
// session teardown the page's logout shares.
//
// The window owns one and hands it every SDK message from its receiveSdkDatagram; what belongs
// to the window (the page, the tray, its loginStatus signal, the playback and download windows,
// showing itself) it reaches through KVLoginSessionHost, which the window implements. The texts
// are the window's (translation context "KVJurislineMainWindow").
//
// GUI thread only. The kick-out question runs modally: SDK messages keep arriving inside it, so
// the login context is read again after it returns. QCoreApplication::exit(1) from inside a
// nested loop ends every loop; the window must be deleted only after the run loop's exec
// returns, never from here.
#ifndef JURISLINE_UI_APP_KVLOGINSESSION_H_
#define JURISLINE_UI_APP_KVLOGINSESSION_H_

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class KVLoginSessionHost {
public:
    virtual ~KVLoginSessionHost() = default;
    // The window's page reply (request code, message object).
    virtual void sendToPage(int req, const QJsonObject &msg) = 0;
    // The window's tray notice; in the window itself without a tray (kvShowNotice). (Texts by
    // value, as the window has it.)
    virtual void showTrayMessage(QString title, QString text, int msecs) = 0;
    // Emits the window's loginStatus(status): the setting and check buttons show or hide.
    virtual void emitLoginStatus(bool status) = 0;
    // When a playback window is open: emit its sigClose() (it closes itself) and forget it.
    virtual void closePlaybackWindow() = 0;
    // Deletes the download window (its running downloads end) and makes a new hidden one
    // without parent.
    virtual void replaceDownloader() = 0;
    // Shows the main window (after a refused registration).
    virtual void showWindow() = 0;
};

class KVLoginSession {
public:
    // The three occasions that end a login.
    enum Teardown {
        // 45035 -1: no logout request and the context is kept (the window goes right after
        // and the run loop logs out between rounds).
        Lost,
        // 54021: the server logged this user out (stops the meeting when the own user chairs it).
        Kicked,
        // The page's logout of the own user.
        Logout,
    };

    // The registration answer's code for an account logged in elsewhere.
    static constexpr int kAccountInUse = 1720200002;
    // The device type and the kick-out reason the client registers with.
    static constexpr int kDeviceType = 3;
    static constexpr const char *kKickReason = "Jurisline";

    explicit KVLoginSession(KVLoginSessionHost *host) : m_host(host) {}

    // Acts on 54003, 45035 and 54021 and gives true; false (nothing done) for any other type.
    bool receiveSdkDatagram(int nMsgType, int nSession, const QByteArray &datagram);

    void onRegisterAnswer(const QByteArray &datagram);
    void onConnectStatus(const QByteArray &datagram);
    void onServerLogout();
    // Ends the login: leaves (or, kicked while chairing, stops) the meeting without waiting,
    // closes the playback window, stops every transcription, closes the meeting windows, logs
    // out at the media server and empties the context (not when Lost), hides the buttons and
    // gives the window an empty download window.
    void teardown(Teardown occasion);

private:
    void registerAgainAfterKickOut(const QString &kickTokenId);

    KVLoginSessionHost *m_host;
};

#endif // JURISLINE_UI_APP_KVLOGINSESSION_H_
