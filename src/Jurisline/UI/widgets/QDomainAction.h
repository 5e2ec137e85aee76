// QDomainAction: a menu action that shows one domain as a check box and reports its state.
#ifndef JURISLINE_UI_WIDGETS_QDOMAINACTION_H_
#define JURISLINE_UI_WIDGETS_QDOMAINACTION_H_

#include <QString>
#include <QWidgetAction>

class QCheckBox;

class QDomainAction : public QWidgetAction {
    Q_OBJECT
public:
    // The box shows the domain code, unchecked.
    explicit QDomainAction(const QString &domainCode, QObject *parent = nullptr);

    QCheckBox *checkBox() const { return pCheckBox; }
    int checkStatus() const { return nCheckStatus; }

signals:
    void checkStatusChanged(QString strDomainCode, int checkStatus);

public slots:
    void onClickedCheckBox();

private:
    QCheckBox *pCheckBox;
    int nCheckStatus = 0;
};

#endif // JURISLINE_UI_WIDGETS_QDOMAINACTION_H_
