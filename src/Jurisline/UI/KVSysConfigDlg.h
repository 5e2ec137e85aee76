// KVSysConfigDlg: the settings dialog. Stand-in of the settings code: a frameless dialog window
// with a title and a close button that says configWindowClose() when it closes, keeps the last
// device tree the page sent and the tab last asked for (0 video, 1 audio). GUI thread.
#ifndef JURISLINE_UI_KVSYSCONFIGDLG_H_
#define JURISLINE_UI_KVSYSCONFIGDLG_H_

#include <QString>
#include <QWidget>

class KVSysConfigDlg : public QWidget {
    Q_OBJECT
public:
    explicit KVSysConfigDlg(QWidget *parent = nullptr);

    QString deviceTree() const { return m_strDeviceTree; }
    void setCurrentTab(int tab) { m_nCurrentTab = tab; }
    int currentTab() const { return m_nCurrentTab; }

signals:
    void configWindowClose();

public slots:
    void onDeviceListInfoResponse(const QString &strMsg);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString m_strDeviceTree;
    int m_nCurrentTab = 0;
};

#endif // JURISLINE_UI_KVSYSCONFIGDLG_H_
