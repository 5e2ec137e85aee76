// The settings dialog's Play Config page: the auto-patrol interval (5 s at least) and the
// transcoding start count (built, not shown), filled from the stored play configuration and
// written back by OK. GUI thread only.
#ifndef JURISLINE_UI_SETTINGS_KVPLAYSETTINGSPAGE_H_
#define JURISLINE_UI_SETTINGS_KVPLAYSETTINGSPAGE_H_

#include <QWidget>

#include <memory>

namespace Ui {
class KVPlaySettingsPage;
}

class KVPlaySettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit KVPlaySettingsPage(QWidget *parent = nullptr);
    ~KVPlaySettingsPage() override;

signals:
    void closeRequested();

private slots:
    void on_pushButtonPlayOK_clicked();

private:
    void initPlayConfig();

    std::unique_ptr<Ui::KVPlaySettingsPage> ui;
};

#endif // JURISLINE_UI_SETTINGS_KVPLAYSETTINGSPAGE_H_
