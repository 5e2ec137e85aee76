/*
 * Applies each check box as soon as it changes, with no OK step. The slots ignore the state number
 * they are given and read isChecked from the box; all but one write to KVVideoSourceInfo and save
 * it at once. The auto-run box instead writes or removes the start-at-login entry, which is itself
 * the stored state and is read back when the page is built.
 */
#include "Jurisline/UI/settings/KVAuxiliarySettingsPage.h"

#include "ui_KVAuxiliarySettingsPage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVSourceConfig.h"
#include "platform/autostart/autostart.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// The start-at-login entry's name and the program it must name to count as ours.
const char kAutoRunName[] = "Jurisline";

// The entry is written and later compared in this same form, native separators included, because
// initAuxiliaryFunc tests for an exact match.
QString ownProgram() { return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()); }

} // namespace

KVAuxiliarySettingsPage::KVAuxiliarySettingsPage(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVAuxiliarySettingsPage)
{
    ui->setupUi(this);
    // Must come before the connects: setChecked emits stateChanged when it ticks a box, and a
    // connected slot would then write the login entry or save the configuration during loading.
    initAuxiliaryFunc();
    connect(ui->checkBoxMultiScreen, &QCheckBox::stateChanged, this, &KVAuxiliarySettingsPage::onMultiScreenChanged);
    connect(ui->checkAutoRun, &QCheckBox::stateChanged, this, &KVAuxiliarySettingsPage::onAutoRunChanged);
    connect(ui->checkBoxAutoAccept, &QCheckBox::stateChanged, this, &KVAuxiliarySettingsPage::onAutoAcceptMeeting);
    connect(ui->checkBoxWaterMark, &QCheckBox::stateChanged, this, &KVAuxiliarySettingsPage::onWaterMark);
    connect(ui->checkBoxPlayTranscoding, &QCheckBox::stateChanged, this, &KVAuxiliarySettingsPage::onPlayTranscoding);
    connect(ui->checkBoxHideDisplayMeetingControl, &QCheckBox::stateChanged, this,
            &KVAuxiliarySettingsPage::onHideDisplayMeetingControl);
    // The box is still filled and connected, only out of the user's reach.
    ui->checkBoxHideDisplayMeetingControl->hide();
}

KVAuxiliarySettingsPage::~KVAuxiliarySettingsPage() = default;

void KVAuxiliarySettingsPage::initAuxiliaryFunc()
{
    const QString entry = QString::fromStdString(autostart::ReadProgram(kAutoRunName));
    KV_LOG(KV_LOG_INFO, "AUTO RUN PATH:%s", entry.toUtf8().constData());
    // An entry naming another program, such as a copy run from a different folder, shows as off;
    // ticking the box then writes this program's path under the same name.
    ui->checkAutoRun->setChecked(!entry.isEmpty() && entry == ownProgram());
    const KVVideoSourceInfo *video = KVVideoSourceInfo::instance();
    // Stored as a number: any value but 0 shows as ticked, while the slot writes back only 1 or 0.
    ui->checkBoxMultiScreen->setChecked(video->multiScreen() != 0);
    ui->checkBoxAutoAccept->setChecked(video->autoAcceptMeeting() != 0);
    ui->checkBoxWaterMark->setChecked(video->waterMask());
    ui->checkBoxPlayTranscoding->setChecked(video->playTranscoding());
    ui->checkBoxHideDisplayMeetingControl->setChecked(video->isHideDisplayMeetingControl());
}

// A failure is only logged and the box keeps the user's choice; the next time the page is built,
// initAuxiliaryFunc shows what the entry really holds.
void KVAuxiliarySettingsPage::onAutoRunChanged(int)
{
    const QString program = ownProgram();
    KV_LOG(KV_LOG_INFO, "AUTO RUN PATH:%s", program.toUtf8().constData());
    const bool done = ui->checkAutoRun->isChecked() ? autostart::Write(kAutoRunName, program.toStdString())
                                                    : autostart::Remove(kAutoRunName);
    if (!done)
        KV_LOG(KV_LOG_ERROR, "auto run entry not written: %s", autostart::EntryPath(kAutoRunName).c_str());
}

void KVAuxiliarySettingsPage::onMultiScreenChanged(int)
{
    KVVideoSourceInfo::instance()->setMultiScreen(ui->checkBoxMultiScreen->isChecked() ? 1 : 0);
    // Saved right away, since no later step on this page would do it.
    KVVideoSourceInfo::instance()->save();
}

void KVAuxiliarySettingsPage::onAutoAcceptMeeting(int)
{
    KVVideoSourceInfo::instance()->setAutoAcceptMeeting(ui->checkBoxAutoAccept->isChecked() ? 1 : 0);
    KVVideoSourceInfo::instance()->save();
}

void KVAuxiliarySettingsPage::onWaterMark(int)
{
    KVVideoSourceInfo::instance()->setWaterMask(ui->checkBoxWaterMark->isChecked());
    KVVideoSourceInfo::instance()->save();
}

void KVAuxiliarySettingsPage::onPlayTranscoding(int)
{
    KVVideoSourceInfo::instance()->setPlayTranscoding(ui->checkBoxPlayTranscoding->isChecked());
    KVVideoSourceInfo::instance()->save();
}

// As its box is hidden, this runs only when code changes the box after the constructor has
// connected it.
void KVAuxiliarySettingsPage::onHideDisplayMeetingControl(int)
{
    KVVideoSourceInfo::instance()->setHideDisplayMeetingControl(ui->checkBoxHideDisplayMeetingControl->isChecked());
    KVVideoSourceInfo::instance()->save();
}
