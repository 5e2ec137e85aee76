// The settings dialog's Password page (built, never in the tab bar, its fields disabled): the
// old password, the new one twice with its strength shown; OK checks them and asks the user
// service to change it, and a notice tells the answer. GUI thread only.
#ifndef JURISLINE_UI_SETTINGS_KVPASSWORDSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVPASSWORDSETTINGSPAGE_H_

#include <QNetworkAccessManager>
#include <QWidget>

#include <memory>

class QNetworkReply;

namespace Ui {
class KVPasswordSettingsPage;
}

class KVPasswordSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVPasswordSettingsPage(QWidget *parent = nullptr);
    ~KVPasswordSettingsPage() override;

signals:
    void closeRequested();

private slots:
    void on_pushButtonPasswordOK_clicked();
    void passwordStrengthView(const QString &text);
    void finished(QNetworkReply *reply);

private:
    std::unique_ptr<Ui::KVPasswordSettingsPage> ui;
    QNetworkAccessManager m_networkManager;
};

#endif // JURISLINE_UI_SETTINGS_KVPASSWORDSETTINGSPAGE_H_
