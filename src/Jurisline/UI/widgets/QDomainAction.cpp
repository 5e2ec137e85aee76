#include "Jurisline/UI/widgets/QDomainAction.h"

#include <QCheckBox>

QDomainAction::QDomainAction(const QString &domainCode, QObject *parent)
    : QWidgetAction(parent), pCheckBox(new QCheckBox(domainCode))
{
    pCheckBox->setChecked(false);
    // The action owns its default widget; menus show it through it.
    setDefaultWidget(pCheckBox);
    connect(pCheckBox, &QCheckBox::clicked, this, &QDomainAction::onClickedCheckBox);
}

void QDomainAction::onClickedCheckBox()
{
    nCheckStatus = pCheckBox->isChecked() ? 1 : 0;
    emit checkStatusChanged(pCheckBox->text(), nCheckStatus);
}
