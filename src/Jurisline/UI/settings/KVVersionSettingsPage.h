// The settings dialog's Version page: this build's version and date, and (built, hidden) the
// download codes of the PC, Android and iOS clients, each drawn from the version file the file
// service holds for it. GUI thread only.
#ifndef JURISLINE_UI_SETTINGS_KVVERSIONSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVVERSIONSETTINGSPAGE_H_

#include <QNetworkAccessManager>
#include <QString>
#include <QWidget>

#include <memory>

class QNetworkReply;

namespace Ui {
class KVVersionSettingsPage;
}

class KVVersionSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVVersionSettingsPage(QWidget *parent = nullptr);
    ~KVVersionSettingsPage() override;

private slots:
    void finished(QNetworkReply *reply);

private:
    void initVersionInfo();

    std::unique_ptr<Ui::KVVersionSettingsPage> ui;
    QNetworkAccessManager m_networkManager;
    QString m_strVersionBaseUrl;
    QString m_strAndroidVersionUrl;
    QString m_strPcVersionUrl;
    QString m_strIosVersionUrl;
};

#endif // JURISLINE_UI_SETTINGS_KVVERSIONSETTINGSPAGE_H_
