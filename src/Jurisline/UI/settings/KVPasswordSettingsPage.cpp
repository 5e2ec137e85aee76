/*
 * Rates a new password while it is typed and sends a password change to the user service. A click
 * on OK goes through the local checks in turn; the first one broken shows a notice and ends the
 * attempt before anything is sent. Otherwise the request is posted through the page's own network
 * manager, and the answer comes back later in finished(), which turns it into one notice. The
 * passwords are read from the fields at each click and are not kept in members.
 */
#include "Jurisline/UI/settings/KVPasswordSettingsPage.h"

#include "ui_KVPasswordSettingsPage.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"

#include <QNetworkReply>

namespace {

// A password answer beyond this is not read.
constexpr int kKVPasswordReplyMaxBytes = 64 * 1024;

} // namespace

KVPasswordSettingsPage::KVPasswordSettingsPage(QWidget *parent)
    : QWidget(parent), ui(new Ui::KVPasswordSettingsPage)
{
    // This also connects on_pushButtonPasswordOK_clicked() by its name, so renaming the slot or
    // the button breaks the link without a compile error.
    ui->setupUi(this);
    ui->lineEditOldPassword->setEnabled(false);
    ui->lineEditNewPassword->setEnabled(false);
    ui->lineEditConfirmPassword->setEnabled(false);
    connect(&m_networkManager, &QNetworkAccessManager::finished, this, &KVPasswordSettingsPage::finished);
    connect(ui->lineEditNewPassword, &QLineEdit::textChanged, this, &KVPasswordSettingsPage::passwordStrengthView);
    connect(ui->pushButtonPasswordCancel, &QPushButton::clicked, this, &KVPasswordSettingsPage::closeRequested);
    ui->pushButtonPasswordCancel->hide();
}

KVPasswordSettingsPage::~KVPasswordSettingsPage() = default;

// A digit, a lower-case and an upper-case letter count 1 each, anything else 2, however often they
// occur; fewer than six characters cost 1. So "abc1" gets 1 + 1 - 1 = 1, weak; "abc123" gets 2,
// middle; "Abc12#" gets 5, strong. Characters outside Latin-1 turn into '?' here and count as
// other.
void KVPasswordSettingsPage::passwordStrengthView(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    bool digit = false, lower = false, upper = false, other = false;
    for (const char c : bytes) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else
            other = true;
    }
    int score = (digit ? 1 : 0) + (lower ? 1 : 0) + (upper ? 1 : 0) + (other ? 2 : 0);
    if (text.size() < 6)
        score -= 1;
    // Stays empty only for a score of -1, which only an empty field reaches, so clearing the field
    // clears the label.
    QString strength;
    if (score >= 4)
        strength = tr("strong");
    else if (score >= 2)
        strength = tr("middle");
    else if (score >= 0)
        strength = tr("weak");
    ui->labelPasswordStrength->setText(strength);
}

void KVPasswordSettingsPage::on_pushButtonPasswordOK_clicked()
{
    // Shows why the change is refused and puts the cursor in the field to correct. A null field is
    // for rules that concern two fields, where the focus stays put. The texts are marked with
    // QT_TR_NOOP at the call and translated only here.
    const auto refuse = [](QLineEdit *field, const char *text) {
        if (field)
            field->setFocus();
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr(text), 5000, 1);
    };
    const QString oldPassword = ui->lineEditOldPassword->text();
    const QString newPassword = ui->lineEditNewPassword->text();
    const QString confirmation = ui->lineEditConfirmPassword->text();
    if (oldPassword.isEmpty())
        return refuse(ui->lineEditOldPassword, QT_TR_NOOP("Please input old password"));
    if (newPassword.isEmpty())
        return refuse(ui->lineEditNewPassword, QT_TR_NOOP("Please input new password"));
    if (confirmation.isEmpty())
        return refuse(ui->lineEditConfirmPassword, QT_TR_NOOP("Please input confirm password"));
    // The fields are known to be filled from here on, so two empty ones never count as equal. The
    // comparison is exact, including case.
    if (newPassword != confirmation)
        return refuse(nullptr, QT_TR_NOOP("confirm password is not same with new password"));
    if (newPassword == oldPassword)
        return refuse(nullptr, QT_TR_NOOP("old password cannot be same with new password"));

    KVMineInfo *mine = KVMineInfo::instance();
    KVUserPasswordModRequest request;
    // Characters outside Latin-1 would reach the server as '?', several passwords as one.
    if (!request.setPasswords(oldPassword, newPassword))
        return refuse(ui->lineEditNewPassword, QT_TR_NOOP("The new password may hold Latin characters only."));
    // The account is the one in the user information at the time of the click; the page has no
    // field for it.
    request.strDomainCode = mine->userInfo().strDomainCode;
    request.strUserID = mine->userInfo().strUserID;
    // A manager that thinks the network is down would refuse the request at once.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (m_networkManager.networkAccessible() != QNetworkAccessManager::Accessible)
        m_networkManager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    kvPostRequest(&m_networkManager, request, KVRequestUrl::modifyUserPassword());
}

void KVPasswordSettingsPage::finished(QNetworkReply *reply)
{
    // Deletion waits for the event loop, so the reply can still be read below while each early
    // return is already covered.
    reply->deleteLater();
    if (reply->request().url() != KVRequestUrl::modifyUserPassword())
        return;
    const auto notice = [](const char *text) {
        KVMessageBox::showMessage(nullptr, tr("Tip"), tr(text), 5000, 1);
    };
    // HTTP error statuses end up here as well as broken connections; the body is not parsed then.
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "User pwd mod error: %s", reply->errorString().toUtf8().constData());
        return notice(QT_TR_NOOP("User password modify failed."));
    }
    const KVUserPasswordModResponse response(reply->read(kKVPasswordReplyMaxBytes + 1));
    if (response.nResultCode == 0)
        return notice(QT_TR_NOOP("User password modify succeed."));
    KV_LOG(KV_LOG_ERROR, "User password modify error: %s", response.strResultDescribe.toUtf8().constData());
    // One result code has a notice of its own and all other failures share the general one. The
    // service's description goes only to the log.
    notice(response.nResultCode == 1010100005 ? QT_TR_NOOP("User password error.")
                                              : QT_TR_NOOP("User password modify failed."));
}
