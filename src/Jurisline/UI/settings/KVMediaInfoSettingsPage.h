// The settings dialog's MediaInfo page: the machine's and the process's CPU and memory load, and
// a row for each play session the SDK reports media information of (45003) until it stops; the
// page refreshes on the interval table's MediaInfoRefresh while it is visible. GUI thread only;
// SDK answers arrive through KVDispatchCenter on the GUI thread.
#ifndef JURISLINE_UI_SETTINGS_KVMEDIAINFOSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVMEDIAINFOSETTINGSPAGE_H_

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <memory>

class KVPlayerMediaInfoRsp;
class QStandardItemModel;
class QTimer;

namespace Ui {
class KVMediaInfoSettingsPage;
}

class KVMediaInfoSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVMediaInfoSettingsPage(QWidget *parent = nullptr);
    ~KVMediaInfoSettingsPage() override;

private slots:
    void onRefreshMediaInfo();
    void receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram);

private:
    void initMediaInfo();
    void refreshMediaInfo();

    std::unique_ptr<Ui::KVMediaInfoSettingsPage> ui;
    QStandardItemModel *m_pMediaInfoModel = nullptr;
    QTimer *m_pMediaInfoTimer = nullptr;
    QList<KVPlayerMediaInfoRsp *> m_mediaInfoList;
};

#endif // JURISLINE_UI_SETTINGS_KVMEDIAINFOSETTINGSPAGE_H_
