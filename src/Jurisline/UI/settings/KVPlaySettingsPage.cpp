/*
 * Edits two values of the shared KVPlayParamConfigInfo. They are loaded once, at construction, so
 * a later change made elsewhere does not show in an open page. OK sets them in the shared object
 * and then has it save them.
 */
#include "Jurisline/UI/settings/KVPlaySettingsPage.h"

#include "ui_KVPlaySettingsPage.h"

#include "Jurisline/Model/KVSourceConfig.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QRegularExpressionValidator>

KVPlaySettingsPage::KVPlaySettingsPage(QWidget *parent) : QWidget(parent), ui(new Ui::KVPlaySettingsPage)
{
    ui->setupUi(this);
    ui->labelStartTranscodeNum->hide();
    ui->comboBoxStartTranscodeNum->hide();
    // Digits only and at most five of them keep the number at 99999 or below, well inside an int
    // when OK converts it.
    ui->lineEditPatorlInterval->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+$")), this));
    ui->lineEditPatorlInterval->setMaxLength(5);
    initPlayConfig();
    connect(ui->pushButtonPlayCancel, &QPushButton::clicked, this, &KVPlaySettingsPage::closeRequested);
    ui->pushButtonPlayCancel->hide();
}

KVPlaySettingsPage::~KVPlaySettingsPage() = default;

void KVPlaySettingsPage::initPlayConfig()
{
    const KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    const int n = play->startTranscodeNum();
    ui->comboBoxStartTranscodeNum->clear();
    for (int i = 1; i <= 25; ++i)
        ui->comboBoxStartTranscodeNum->addItem(QString::number(i), i);
    // Entry i sits at index i - 1, so a stored 4 selects index 3. A number outside 1 to 25 leaves
    // no entry selected.
    ui->comboBoxStartTranscodeNum->setCurrentIndex(n - 1);
    ui->lineEditPatorlInterval->setText(QString::number(play->autoPatrolInterval()));
}

void KVPlaySettingsPage::on_pushButtonPlayOK_clicked()
{
    KVPlayParamConfigInfo *play = KVPlayParamConfigInfo::instance();
    // Kept in memory even when the interval is refused.
    play->setStartTranscodeNum(ui->comboBoxStartTranscodeNum->currentData().toInt());
    const int seconds = ui->lineEditPatorlInterval->text().toInt();
    // An empty field converts to 0 and is refused here too; 4 is refused, 5 passes. The return
    // comes before save(), so nothing is stored.
    if (seconds < 5) {
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("patrol time can not be less than 5s."), 5000, 1);
        return;
    }
    play->setAutoPatrolInterval(seconds);
    if (play->save() == 0)
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr("Config Play parameter success!"), 5000, 1);
}
