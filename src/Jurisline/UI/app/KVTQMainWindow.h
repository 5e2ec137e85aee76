// The TQ main window: a left tool bar with "meeting" and "contacts" and a page stack for each, a
// search popup, the logout popup, the playback window hook, the client version check with its
// verified update download, and the reaction to the SDK's connection-state (45035) and
// kick-out (54021) messages. GUI thread only; SDK messages arrive through the dispatch centre.
#ifndef JURISLINE_UI_APP_KVTQMAINWINDOW_H_
#define JURISLINE_UI_APP_KVTQMAINWINDOW_H_

#include "Jurisline/Model/KVMeetingInterface.h"

#include <QByteArray>
#include <QMainWindow>
#include <QModelIndex>
#include <QProcess>
#include <QString>

class DownloadUpdatePacket;
class KVContactBookWidget;
class KVMeetingInfoWidget;
class KVPlaybackWidget;
class KVSearchWidget;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QStackedWidget;
class QToolButton;

class KVTQMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit KVTQMainWindow(QWidget *parent = nullptr);
    ~KVTQMainWindow() override;

    // The state of the version check.
    bool noUpdate() const { return bNoUpdate; }
    QString versionUrl() const { return strVersionUrl; }
    QString downloadUrl() const { return strDownloadUrl; }
    QString newVersion() const { return strNewVersion; }

protected slots:
    void onLeftToolToggled(bool checked);
    void currentPageChanged(int index);
    void popupSearch();
    void searchIndexClicked(QModelIndex index);
    void goBack();
    void popupSetting();
    void popupLogout();
    void finished(QNetworkReply *reply);
    void installError(QProcess::ProcessError error);
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);
    void haveServerCfgInfo();
    void onStartPlaybackMeeting(KVMeetingInfo meetingInfo);
    void onPlaybackClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void setHeader(int index);
    QStackedWidget *visibleStack() const;

    KVSearchWidget *searchWidget = nullptr;
    QNetworkAccessManager *m_manager = nullptr;
    QString strAppVersion;
    QString strNewVersion;
    QString strNewSha256;
    QString strVersionUrl;
    QString strDownloadUrl;
    // No update is offered before a version answer says so.
    bool bNoUpdate = true;
    KVPlaybackWidget *playbackWidget = nullptr; // top-level, the window's own
    DownloadUpdatePacket *updateWidget = nullptr;

    QWidget *m_content = nullptr;
    QToolButton *m_toolMeeting = nullptr;
    QToolButton *m_toolContacts = nullptr;
    QLineEdit *m_searchField = nullptr;
    QWidget *m_searchBar = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_user = nullptr;
    QStackedWidget *m_meetingStack = nullptr;
    QStackedWidget *m_contactsStack = nullptr;
    KVMeetingInfoWidget *m_meetingPage = nullptr;
    KVContactBookWidget *m_contactBook = nullptr;
};

#endif // JURISLINE_UI_APP_KVTQMAINWINDOW_H_
