/*
 * Builds the login window and takes the user from typed credentials, or a conference code, to a
 * registration with the player SDK. An account login posts JSON to the login server; finished()
 * reads the reply, stores the user in KVMineInfo and calls Regist, whose answer returns through
 * receiveSdkDatagram() to onRegistered(). A guest join skips the HTTP step and registers directly
 * in registToQel(). Both paths meet in onRegistered(), where the sign of nJoinType tells them
 * apart: negative for an account login, 0 to 2 for the guest buttons. An expected answer is noted
 * in KVPendingAnswers before each Regist call, so the answer can be matched to its session.
 */
#include "Jurisline/UI/app/KVLoginDialog.h"

#include "Jurisline/KVDefine.h"
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVLog.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVCommon.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVPendingAnswers.h"
#include "Jurisline/Model/KVUserInterface.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const char kTokenKey[] = "LoginToken";
// The server's fixed client token; a setting may replace it.
const char kDefaultToken[] = "jurisline_tq_hall";
// Display time handed to KVMessageBox by message(), in milliseconds.
const int kMessageTimeoutMs = 5000;
// Guests register on this port, because they have no login reply to supply one as account users do
// through nQelPort.
const int kGuestPort = 9001;
// Passed to every Regist call in this dialog, for accounts and guests alike.
const int kDeviceType = 3;
// The registration's answer.

const char kSetStyleLogin[] =
    "#pushButtonSet{border-radius: 0px; background: transparent; border: none; image: "
    "url(:/Image/dengluye_setting.png);} QPushButton#pushButtonSet:hover { background-color: #f1f1f1;}";
// Shown while the network page is open, where the same button leads back to the login page.
const char kSetStyleNetwork[] =
    "#pushButtonSet{border-radius: 0px; border: none; background: transparent; image: "
    "url(:/Image/fanhuidenglu.png);} QPushButton#pushButtonSet:hover { background-color: #f1f1f1;}";

// The caller owns the returned object; the callers here hold it in a QScopedPointer, so the store
// is closed when their scope ends.
QSettings *newStore()
{
    return new QSettings(QLatin1String(KV_ORGANIZATION_DOMAIN), QLatin1String(KV_APPLICATION_NAME));
}

// The object name is what style sheet selectors such as #pushButtonSet match, so renaming a button
// also drops its styling.
QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Returns a hidden row that showTip() later reveals, and hands its inner label back through the
// reference parameter. The row belongs to parent and the label to the row, so neither is deleted
// by hand.
QWidget *tipArea(QWidget *parent, const char *name, const char *labelName, QLabel *&label)
{
    auto *tip = new QWidget(parent);
    tip->setObjectName(QLatin1String(name));
    auto *layout = new QHBoxLayout(tip);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(tip);
    label->setObjectName(QLatin1String(labelName));
    label->setStyleSheet(QStringLiteral("color:#fc4f68"));
    layout->addWidget(label);
    tip->hide();
    return tip;
}

} // namespace

// The order matters: loadSettings() writes into widgets that buildForm() creates. The network and
// SDK signals are connected last, once the form can react to them.
KVLoginDialog::KVLoginDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KVLoginDialog"));
    buildForm();
    loadSettings();
    connect(&m_manager, &QNetworkAccessManager::finished, this, &KVLoginDialog::finished);
    connect(KVDispatchCenter::instance(), &KVDispatchCenter::receiveDatagram, this,
            &KVLoginDialog::receiveSdkDatagram);
}

KVLoginDialog::~KVLoginDialog()
{
    // The LoginInfo entries are created without a QObject parent, so Qt does not delete them and
    // the list has to.
    qDeleteAll(lstLoginHistory);
}

// The default applies when the key is absent; a key stored with an empty value yields an empty
// token.
QString KVLoginDialog::loginToken()
{
    QScopedPointer<QSettings> store(newStore());
    return store->value(QLatin1String(kTokenKey), QLatin1String(kDefaultToken)).toString();
}

bool KVLoginDialog::isValidPort(const QString &text)
{
    // The length limit keeps toInt() far from overflow: "99999" still converts and then fails the
    // range test, as "65536" does, while "65535" passes.
    if (!isPositiveInteger(text) || text.size() > 5)
        return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

// Creates the widgets first and connects them at the end, so no slot runs while a member pointer
// is still null. Page and tab positions are fixed by the order of the addWidget() calls, and other
// methods rely on them: in m_pages 0 is login and 1 is network, in m_loginPages 0 is account and 1
// is guest.
void KVLoginDialog::buildForm()
{
    setWindowTitle(tr("Account Login"));
    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addStretch();
    m_pushButtonSet = button(this, "pushButtonSet", QString());
    m_pushButtonSet->setFixedSize(24, 24);
    top->addWidget(m_pushButtonSet);
    root->addLayout(top);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    root->addWidget(m_pages);

    // Page 0: the login part, a stack of account login and guest join.
    auto *loginPart = new QWidget(m_pages);
    auto *loginColumn = new QVBoxLayout(loginPart);
    auto *switchRow = new QHBoxLayout;
    QPushButton *accountTab = button(loginPart, "pushButtonAccount", tr("Account Login"));
    QPushButton *guestTab = button(loginPart, "pushButtonAnonymous", tr("anonymous join"));
    switchRow->addWidget(accountTab);
    switchRow->addWidget(guestTab);
    loginColumn->addLayout(switchRow);
    m_loginPages = new QStackedWidget(loginPart);
    m_loginPages->setObjectName(QStringLiteral("stackedWidgetLogin"));
    loginColumn->addWidget(m_loginPages);

    auto *account = new QWidget(m_loginPages);
    auto *accountColumn = new QVBoxLayout(account);
    accountColumn->addWidget(new QLabel(tr("Account description"), account));
    m_comboUser = new QComboBox(account);
    m_comboUser->setObjectName(QStringLiteral("comboBoxUserName"));
    // Being editable gives the combo box a line edit; without it lineEdit() would return null on
    // the next line.
    m_comboUser->setEditable(true);
    m_comboUser->lineEdit()->setPlaceholderText(tr("Please enter a username."));
    accountColumn->addWidget(m_comboUser);
    m_userTip = tipArea(account, "widgetUserTip", "labelUserTip", m_userTipLabel);
    m_userTipLabel->setText(tr("User name is Not Correct!"));
    accountColumn->addWidget(m_userTip);
    m_editPassword = new QLineEdit(account);
    m_editPassword->setObjectName(QStringLiteral("lineEditPassword"));
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPassword->setPlaceholderText(tr("please input password"));
    accountColumn->addWidget(m_editPassword);
    m_passwordTip = tipArea(account, "widgetPasswordTip", "labelPasswordTip", m_passwordTipLabel);
    m_passwordTipLabel->setText(tr("Password is Not Correct!"));
    accountColumn->addWidget(m_passwordTip);
    auto *checks = new QHBoxLayout;
    m_checkRemember = new QCheckBox(tr("remember"), account);
    m_checkRemember->setObjectName(QStringLiteral("checkBoxRemember"));
    m_checkAutoLogin = new QCheckBox(tr("auto login"), account);
    m_checkAutoLogin->setObjectName(QStringLiteral("checkBoxAutoLogin"));
    checks->addWidget(m_checkRemember);
    checks->addWidget(m_checkAutoLogin);
    accountColumn->addLayout(checks);
    QPushButton *login = button(account, "pushButtonLogin", tr("Login"));
    accountColumn->addWidget(login);
    accountColumn->addStretch();
    m_loginPages->addWidget(account);

    auto *guest = new QWidget(m_loginPages);
    auto *guestColumn = new QVBoxLayout(guest);
    m_editConference = new QLineEdit(guest);
    m_editConference->setObjectName(QStringLiteral("lineEditConferenceId"));
    m_editConference->setPlaceholderText(tr("Conference ID/ Invitation Code"));
    guestColumn->addWidget(m_editConference);
    m_editNickName = new QLineEdit(guest);
    m_editNickName->setObjectName(QStringLiteral("lineEditNickName"));
    m_editNickName->setPlaceholderText(tr("NickName"));
    guestColumn->addWidget(m_editNickName);
    QPushButton *video = button(guest, "pushButtonVideo", tr("Join Meeting"));
    QPushButton *audio = button(guest, "pushButtonAudio", tr("Audio Meeting"));
    QPushButton *screen = button(guest, "pushButtonScreen", tr("Share Desktop Meeting"));
    guestColumn->addWidget(video);
    guestColumn->addWidget(audio);
    guestColumn->addWidget(screen);
    guestColumn->addStretch();
    m_loginPages->addWidget(guest);
    m_pages->addWidget(loginPart);

    // Page 1: the network page.
    auto *network = new QWidget(m_pages);
    auto *networkColumn = new QVBoxLayout(network);
    networkColumn->addWidget(new QLabel(tr("Network Config"), network));
    networkColumn->addWidget(new QLabel(tr("Server IP"), network));
    m_comboIP = new QComboBox(network);
    m_comboIP->setObjectName(QStringLiteral("comboBoxIP"));
    m_comboIP->setEditable(true);
    m_comboIP->lineEdit()->setPlaceholderText(tr("Please input ip address"));
    networkColumn->addWidget(m_comboIP);
    networkColumn->addWidget(new QLabel(tr("Port"), network));
    m_editPort = new QLineEdit(network);
    m_editPort->setObjectName(QStringLiteral("lineEditPort"));
    networkColumn->addWidget(m_editPort);
    auto *okRow = new QHBoxLayout;
    QPushButton *ok = button(network, "pushButtonOK", tr("OK"));
    QPushButton *cancel = button(network, "pushButtonCancel", tr("Cancel"));
    okRow->addWidget(ok);
    okRow->addWidget(cancel);
    networkColumn->addLayout(okRow);
    networkColumn->addStretch();
    m_pages->addWidget(network);
    // Needs both the button and m_pages. The first page added became the current one, so this
    // picks the login style.
    setSwitchStyle();

    connect(m_comboUser, &QComboBox::editTextChanged, this, &KVLoginDialog::editTextChanged);
    // In Qt 5 currentIndexChanged also exists with a QString parameter, so QOverload has to pick
    // the int version.
    connect(m_comboUser, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KVLoginDialog::currentUserChannegd);
    connect(m_checkRemember, &QCheckBox::toggled, this, &KVLoginDialog::remeberToggled);
    connect(m_checkAutoLogin, &QCheckBox::toggled, this, &KVLoginDialog::autoLoginToggled);
    connect(login, &QPushButton::clicked, this, &KVLoginDialog::onLoginClicked);
    connect(m_comboIP, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &KVLoginDialog::currentIPChanged);
    connect(ok, &QPushButton::clicked, this, &KVLoginDialog::onPushBtnOKClicked);
    connect(cancel, &QPushButton::clicked, this, &KVLoginDialog::onPushBtnCancelClicked);
    connect(m_pushButtonSet, &QPushButton::clicked, this, &KVLoginDialog::onSwitchClicked);
    connect(accountTab, &QPushButton::clicked, this, &KVLoginDialog::switchToUserLogin);
    connect(guestTab, &QPushButton::clicked, this, &KVLoginDialog::switchToConfer);
    connect(video, &QPushButton::clicked, this, &KVLoginDialog::onPushBtnVideoClicked);
    connect(audio, &QPushButton::clicked, this, &KVLoginDialog::onPushBtnAudioClicked);
    connect(screen, &QPushButton::clicked, this, &KVLoginDialog::onPushBtnScreenClicked);
}

// Restores history, server address and check boxes from the store. It runs after the form's
// signals are connected, so it has to keep its own changes from triggering the slots.
void KVLoginDialog::loadSettings()
{
    QScopedPointer<QSettings> store(newStore());
    // Only the user names come back: no password is ever stored.
    const int count = store->beginReadArray(QLatin1String(KV_SETTINGS_LOGIN_HISTORY));
    for (int i = 0; i < count; ++i) {
        store->setArrayIndex(i);
        const QString name = store->value(QLatin1String(KV_SETTINGS_LOGIN_USERNAME)).toString();
        // Entries without a name are skipped, so the list can end up shorter than the stored
        // count.
        if (!name.isEmpty())
            lstLoginHistory.append(new LoginInfo(name, QString()));
    }
    // Leaves the array's group; without it the keys below would be looked up inside the login
    // history.
    store->endArray();
    lstIPHistory = store->value(QLatin1String(KV_SETTINGS_LOGIN_IP_HISTORY)).toStringList();
    strServerIP = store->value(QLatin1String(KV_SETTINGS_TQ_IP)).toString();
    strServerPort = store->value(QLatin1String(KV_SETTINGS_TQ_PORT)).toString();

    // The blockers last until the function returns. Without them, setChecked() would fire the
    // toggle slots, which write the settings back, and filling the combo boxes would run the
    // selection slots.
    const QSignalBlocker blockUser(m_comboUser);
    const QSignalBlocker blockIP(m_comboIP);
    const QSignalBlocker blockRemember(m_checkRemember);
    const QSignalBlocker blockAuto(m_checkAutoLogin);
    // Items are added in list order, because currentUserChannegd() uses the combo index to look up
    // lstLoginHistory.
    for (const LoginInfo *info : lstLoginHistory)
        m_comboUser->addItem(info->strUserName);
    m_comboIP->addItems(lstIPHistory);
    // Has to follow addItems(): adding to an empty combo box selects the first item and would
    // replace the text of the saved server address.
    m_comboIP->setEditText(strServerIP);
    m_editPort->setText(strServerPort);
    m_checkRemember->setChecked(store->value(QLatin1String(KV_SETTINGS_REMEMBER_PASSWORD), false).toBool());
    m_checkAutoLogin->setChecked(store->value(QLatin1String(KV_SETTINGS_LOGIN_AUTO), false).toBool());
}

// Call this after each change of m_pages, since nothing updates the button's picture
// automatically.
void KVLoginDialog::setSwitchStyle()
{
    m_pushButtonSet->setStyleSheet(
        QLatin1String(m_pages->currentIndex() == 0 ? kSetStyleLogin : kSetStyleNetwork));
}

// The box gets no parent, so it does not hang on this dialog, which is hidden while a login is
// running.
void KVLoginDialog::message(const QString &text)
{
    KVMessageBox::showMessage(nullptr, tr("Tip"), text, kMessageTimeoutMs, KVMessageBox::BottomRight);
}

void KVLoginDialog::showTip(QWidget *tip, QLabel *label, const QString &text)
{
    label->setText(text);
    tip->show();
    // The tip is the timer's context object, so if it is destroyed first the pending hide is
    // dropped instead of reaching a dead widget.
    QTimer::singleShot(kvIntervalMs(KVInterval::LoginTipHide), tip, &QWidget::hide);
}

// A password typed for one user name is discarded as soon as the name changes, so it is not sent
// with another account.
void KVLoginDialog::editTextChanged(QString)
{
    m_editPassword->clear();
}

void KVLoginDialog::currentUserChannegd(int index)
{
    // Qt reports index -1 when no item is selected, so the lower bound is needed as well as the
    // upper one. History entries are created with an empty password, so choosing one leaves the
    // field empty for the user to fill.
    if (index >= 0 && index < lstLoginHistory.size())
        m_editPassword->setText(lstLoginHistory.at(index)->strPassword);
    else
        m_editPassword->clear();
}

void KVLoginDialog::currentIPChanged(int index)
{
    if (index >= 0 && index < lstIPHistory.size())
        m_comboIP->setEditText(lstIPHistory.at(index));
    else
        m_comboIP->setEditText(QString());
}

// Auto login depends on remember: switching remember off also switches auto login off, and
// autoLoginToggled() does the reverse by switching remember on. The pair cannot loop, because each
// slot changes the other box for one state only and toggled fires only on a real change.
void KVLoginDialog::remeberToggled(bool checked)
{
    {
        // The inner scope closes this store before setChecked() below can start the other slot,
        // which opens its own.
        QScopedPointer<QSettings> store(newStore());
        store->setValue(QLatin1String(KV_SETTINGS_REMEMBER_PASSWORD), checked);
        store->sync();
    }
    if (!checked)
        m_checkAutoLogin->setChecked(false);
}

void KVLoginDialog::autoLoginToggled(bool checked)
{
    {
        QScopedPointer<QSettings> store(newStore());
        // The user's choice is saved at once, without waiting for a successful login.
        store->setValue(QLatin1String(KV_SETTINGS_LOGIN_AUTO), checked);
        store->sync();
    }
    if (checked)
        m_checkRemember->setChecked(true);
}

void KVLoginDialog::onSwitchClicked()
{
    // Steps to the next page and wraps around: with two pages, 0 becomes 1 and 1 becomes 0.
    m_pages->setCurrentIndex((m_pages->currentIndex() + 1) % m_pages->count());
    setSwitchStyle();
}

// Leaves without reading the fields, so strServerIP and strServerPort keep their values. The
// edited text stays in the widgets.
void KVLoginDialog::onPushBtnCancelClicked()
{
    m_pages->setCurrentIndex(0);
    setSwitchStyle();
}

void KVLoginDialog::switchToConfer() { m_loginPages->setCurrentIndex(1); }

void KVLoginDialog::switchToUserLogin() { m_loginPages->setCurrentIndex(0); }

// Validates address and port before changing anything, so a rejected entry leaves the page open
// and the server in use unchanged. Accepted values go to strServerIP and strServerPort, which both
// login paths read.
void KVLoginDialog::onPushBtnOKClicked()
{
    QString address = m_comboIP->currentText();
    if (address.isEmpty()) {
        // An empty address falls back to the default from the built-in resource file. If that has
        // no entry either, the address stays empty and goes on to the check below.
        QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
        // The codec has to be set before the first access, because the file's text is decoded when
        // it is read.
        init.setIniCodec("GBK");
        if (init.contains(QStringLiteral("System/DefaultIp")))
            address = init.value(QStringLiteral("System/DefaultIp")).toString();
    }
    QString port = m_editPort->text();
    if (port.isEmpty())
        port = QStringLiteral("8000");
    if (!isValidIPv4(address)) {
        message(tr("IP address is illegal."));
        m_comboIP->setFocus();
        return;
    }
    // A port is read as 16 bits: anything outside 1..65535 would silently become another port.
    if (!isValidPort(port)) {
        message(tr("Port is illegal."));
        m_editPort->setFocus();
        return;
    }
    if (lstIPHistory.contains(address)) {
        lstIPHistory.removeAll(address);
        lstIPHistory.prepend(address);
    } else {
        // A new address goes to the end of both the list and the combo box.
        lstIPHistory.append(address);
        // Adding to an empty combo box selects the new item, which would call currentIPChanged()
        // in the middle of this update.
        const QSignalBlocker block(m_comboIP);
        m_comboIP->addItem(address);
        m_comboIP->setEditText(address);
    }
    {
        QScopedPointer<QSettings> store(newStore());
        // Only the history is stored here. The chosen address and port are written by
        // onRegistered(), once an account login has succeeded with them.
        store->setValue(QLatin1String(KV_SETTINGS_LOGIN_IP_HISTORY), lstIPHistory);
    }
    strServerIP = address;
    strServerPort = port;
    m_pages->setCurrentIndex(0);
    setSwitchStyle();
}

// Checks the input, records the account in KVMineInfo, posts the request and hides the window. The
// result arrives later in finished(), which brings the window back on failure.
void KVLoginDialog::onLoginClicked()
{
    const QString userName = m_comboUser->currentText();
    if (userName.isEmpty()) {
        message(tr("Please enter name account."));
        showTip(m_userTip, m_userTipLabel, QStringLiteral("username cannot be empty!"));
        m_comboUser->setFocus();
        return;
    }
    // Tests the accepted server address, not the text on the network page: an address typed there
    // counts only after OK.
    if (!isValidIPv4(strServerIP)) {
        message(tr("Input IP address is illegal."));
        return;
    }
    if (!isValidPort(strServerPort)) {
        message(tr("Please enter IP and Port."));
        return;
    }
    const QString password = m_editPassword->text();
    KVUserLoginRequest request;
    request.strLoginName = userName;
    // The server speaks the MD5 digest of the password; the digest is all that is sent.
    request.strPassword = kvPasswordDigest(password);
    request.strIP = strServerIP;
    QByteArray body;
    request.toJson(body);

    KVMineInfo *mine = KVMineInfo::instance();
    mine->setLoginAccount(userName, password);
    mine->strWmtIP = strServerIP;
    // The cast loses nothing, because isValidPort() has already limited the value to 65535.
    mine->nWmtPort = quint16(strServerPort.toUInt());
    mine->strLocalMac = request.strMAC;
    mine->nDownloadSpeed = 1024;

    QNetworkRequest req(KVRequestUrl::userLogin());
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json;charset=UTF-8"));
    req.setRawHeader("X-Token", loginToken().toUtf8());
    // A stalled transfer is aborted and reported through finished() as an error, so the hidden
    // window does not wait forever.
    req.setTransferTimeout(kvRequestTimeoutMs());
    // networkAccessible is deprecated in Qt 5, so its warning is silenced for these lines alone. A
    // manager marked as not accessible would refuse the request, hence the reset before posting.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (m_manager.networkAccessible() != QNetworkAccessManager::Accessible)
        m_manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
    m_manager.post(req, body);
    hide();
    mine->bGuestJoin = false;
    // Marks the coming registration as an account login; a value left by a guest button would send
    // onRegistered() into the meeting branch.
    nJoinType = -1;
}

// Undoes what onLoginClicked() set up: the recorded user data is cleared and the window it hid is
// shown again.
void KVLoginDialog::failLogin()
{
    KVMineInfo::instance()->clear();
    show();
}

// Second stage of an account login: a good reply supplies the user's identity and the media server
// address, which are stored and then used to register with the SDK.
void KVLoginDialog::finished(QNetworkReply *reply)
{
    // The manager leaves deleting replies to its user. Deletion is deferred because the reply is
    // still in use here and is the object being reported by the signal.
    reply->deleteLater();
    if (reply->request().url() != KVRequestUrl::userLogin())
        return;
    // Qt also reports HTTP error statuses here, so the result code in the body is examined only
    // after a successful transfer.
    if (reply->error() != QNetworkReply::NoError) {
        KV_LOG(KV_LOG_ERROR, "User login error: %s", reply->errorString().toUtf8().constData());
        message(tr("Sorry, Please check network."));
        failLogin();
        return;
    }
    // Replies are capped: a login answer is a few hundred bytes.
    const QByteArray body = reply->read(1024 * 1024);
    KVUserLoginResponse response(body);
    if (response.nResultCode != 0) {
        // The window is shown first, so the password tip below appears on a visible form.
        failLogin();
        if (response.nResultCode == 1010100003) {
            message(tr("Sorry, Pelease registered user."));
        } else if (response.nResultCode == 1010100005) {
            const QString text = tr("Sorry, Username or Password error.");
            message(text);
            showTip(m_passwordTip, m_passwordTipLabel, text);
        } else {
            message(tr("Sorry, login failed."));
        }
        return;
    }
    KVMineInfo *mine = KVMineInfo::instance();
    mine->strToken = loginToken();
    mine->strQelIP = response.strQelIP;
    mine->nQelPort = response.nQelPort;
    mine->nQelHttpPort = response.nQelHttpPort;
    // The user data has to be stored before Regist, because the call below reads the id, name and
    // priority back from userInfo().
    mine->setLoginUser(response.strUserID, response.strUserName, response.strDomainCode);
    mine->setPriority(response.nPriority);
    mine->setRoleType(response.nRoleType);
    const KVUserInfo &user = mine->userInfo();
    const int session = currentPlaySession();
    // Announced before Regist so that an answer arriving quickly already finds its entry;
    // otherwise receiveSdkDatagram() would treat it as unmatched.
    KVPendingAnswers::instance()->expect(KVSdkMsg::kRegisterAnswer, session);
    // The temporary byte arrays behind constData() live until the end of this statement, so the
    // pointers are valid during the call and no longer.
    CKvPlayerSdk::instance()->Regist(session, user.strUserID.toUtf8().constData(),
                                     user.strUserName.toUtf8().constData(), mine->strQelIP.toUtf8().constData(),
                                     mine->nQelPort, kDeviceType, user.nPriority);
}

void KVLoginDialog::receiveSdkDatagram(int nMsgType, int nSession, QByteArray datagram)
{
    // Only the answer to this window's own registration: any other changes nothing.
    if (nMsgType != KVSdkMsg::kRegisterAnswer)
        return;
    // An answer counts only if it was announced with expect() for the same session; the rest are
    // handed to kvUnmatchedAnswer() and dropped.
    if (!KVPendingAnswers::instance()->take(KVSdkMsg::kRegisterAnswer, nSession)) {
        kvUnmatchedAnswer(KVSdkMsg::kRegisterAnswer, nSession);
        return;
    }
    onRegistered(datagram);
}

// Finishes either path. Success stores the account and closes the dialog, or starts the guest's
// meeting. An account in use elsewhere may lead to a second attempt, and whatever remains ends in
// failLogin().
void KVLoginDialog::onRegistered(const QByteArray &datagram)
{
    KVUserRegisterResponse response(datagram);
    KVMineInfo *mine = KVMineInfo::instance();
    if (response.nResultCode == 0 && nJoinType < 0) {
        mine->strQELDomainCode = response.strUserDomainCode;
        mine->strQELDomainName = response.strUserDomainName;
        mine->setUserTokenId(response.strUserTokenID);
        // The password is never kept: the entry and the stored "LoginPassword" stay empty.
        const QString name = mine->userInfo().strLoginName;
        // Runs backwards so that removing an entry does not shift those still to be visited.
        // takeAt() gives up the pointer, so it is deleted here. With the history ann, bob, cat, a
        // login as bob gives bob, ann, cat.
        for (int i = lstLoginHistory.size() - 1; i >= 0; --i) {
            if (lstLoginHistory.at(i)->strUserName == name)
                delete lstLoginHistory.takeAt(i);
        }
        lstLoginHistory.prepend(new LoginInfo(name, QString()));
        QScopedPointer<QSettings> store(newStore());
        store->setValue(QLatin1String(KV_SETTINGS_TQ_IP), strServerIP);
        store->setValue(QLatin1String(KV_SETTINGS_TQ_PORT), strServerPort);
        // The old array is removed first, because writing a shorter one would leave the surplus
        // entries behind in the store.
        store->remove(QLatin1String(KV_SETTINGS_LOGIN_HISTORY));
        store->beginWriteArray(QLatin1String(KV_SETTINGS_LOGIN_HISTORY), lstLoginHistory.size());
        for (int i = 0; i < lstLoginHistory.size(); ++i) {
            store->setArrayIndex(i);
            store->setValue(QLatin1String(KV_SETTINGS_LOGIN_USERNAME), lstLoginHistory.at(i)->strUserName);
            store->setValue(QLatin1String(KV_SETTINGS_LOGIN_PASSWORD), QString());
        }
        store->endArray();
        store->sync();
        // Ends the dialog with the Accepted result, after the settings have been written out.
        accept();
        return;
    }
    if (response.nResultCode == 0) {
        // Works on a copy and stores it back whole, so fields not set here, such as the guest's id
        // and name, are kept.
        KVUserInfo user = mine->userInfo();
        user.strDomainCode = response.strUserDomainCode;
        user.strUserTokenID = response.strUserTokenID;
        mine->setUserInfo(user);
        mine->strQELDomainCode = response.strUserDomainCode;
        mine->strQELDomainName = response.strUserDomainName;
        static const int kWays[] = {3, 1, 5};
        // Maps the guest button to the join way: 0 (video) gives 3, 1 (audio) gives 1 and 2
        // (screen) gives 5. qBound keeps the index inside the table.
        const int way = kWays[qBound(0, nJoinType, 2)];
        const QString meetingId = m_editConference->text();
        KV_LOG(KV_LOG_INFO, "Guest join meeting %s way %d", meetingId.toUtf8().constData(), way);
        KVMeetingCenter::instance()->joinMeeting(meetingId, response.strUserDomainCode, way, false);
        // The guest join has been handed over, so the next registration is not mistaken for
        // another one.
        nJoinType = -1;
        return;
    }
    // This refusal comes with the token of the existing login, which KickoutUser needs in order to
    // remove it.
    if (response.nResultCode == 1720200002) {
        const int answer =
            KVMessageBox::question(nullptr, tr("Question"), tr("Others has login. Do you want kick it out?"),
                                   tr("Kick Out"), tr("No Kick"), 0, KVMessageBox::Centre);
        // 1024 is the value of QMessageBox::Ok, the button labelled "Kick Out" here.
        if (answer == 1024) {
            const int session = currentPlaySession();
            CKvPlayerSdk::instance()->KickoutUser(session, response.strUserTokenID.toUtf8().constData(), "TQ");
            // The first answer has been used up, so the repeated registration needs an entry of
            // its own.
            KVPendingAnswers::instance()->expect(KVSdkMsg::kRegisterAnswer, session);
            const KVUserInfo &user = mine->userInfo();
            CKvPlayerSdk::instance()->Regist(session, user.strUserID.toUtf8().constData(),
                                             user.strUserName.toUtf8().constData(),
                                             mine->strQelIP.toUtf8().constData(), mine->nQelPort, kDeviceType,
                                             user.nPriority);
            // Skips failLogin(), which would clear the user data. The new answer comes back
            // through receiveSdkDatagram() and may raise the question again.
            return;
        }
    }
    failLogin();
}

void KVLoginDialog::onPushBtnVideoClicked()
{
    KVMineInfo::instance()->bGuestJoin = true;
    // The guest buttons differ only in this number, which onRegistered() uses as an index into
    // kWays. It has to be set before registToQel(), as a negative value means an account login.
    nJoinType = 0;
    registToQel();
}

void KVLoginDialog::onPushBtnAudioClicked()
{
    KVMineInfo::instance()->bGuestJoin = true;
    nJoinType = 1;
    registToQel();
}

void KVLoginDialog::onPushBtnScreenClicked()
{
    KVMineInfo::instance()->bGuestJoin = true;
    nJoinType = 2;
    registToQel();
}

// Registers a guest without the login server. The meeting id is not needed yet: onRegistered()
// reads it from the form once the registration has succeeded.
void KVLoginDialog::registToQel()
{
    // Guests have no account, so each attempt gets a fresh random id; QUuid::toString() writes it
    // with surrounding braces.
    const QString userId = QUuid::createUuid().toString();
    const QString nickName = m_editNickName->text();
    KVMineInfo *mine = KVMineInfo::instance();
    // Stored under the same id that is registered below, with an empty domain code that the
    // registration answer fills in later.
    mine->setLoginUser(userId, nickName, QString());
    const int session = currentPlaySession();
    KVPendingAnswers::instance()->expect(KVSdkMsg::kRegisterAnswer, session);
    CKvPlayerSdk::instance()->Regist(session, userId.toUtf8().constData(),
                                     nickName.toUtf8().constData(), strServerIP.toUtf8().constData(), kGuestPort,
                                     kDeviceType, 0);
}
