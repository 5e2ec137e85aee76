/*
 * Builds a small white panel with a drop shadow and fills it once from the current user's data. A
 * click on the button posts the logout request and starts a one-shot timer; reply and timer both
 * lead to finishLogout, where m_exited lets the first one through to end the event loop with code
 * 2. m_reply doubles as the sign that a request was made, so one popup sends at most one. The
 * widget deletes itself on close, and its destructor cuts the link to a reply still under way.
 */
#include "Jurisline/UI/app/KVLogoutWidget.h"

#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVUserInterface.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Puts inner between two expanding spacers that take up the spare width on both sides; the numbers
// are the spacers' size hints. The returned row still has to be added to the caller's column.
QWidget *rowWithCentred(QWidget *parent, const char *name, const char *layoutName, QWidget *inner, int left,
                        int leftHeight, int right, int rightHeight)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QLatin1String(name));
    auto *layout = new QHBoxLayout(row);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(left, leftHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The callers create inner without a parent; from here on the row owns it and deletes it.
    inner->setParent(row);
    layout->addWidget(inner);
    layout->addItem(new QSpacerItem(right, rightHeight, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

} // namespace

KVLogoutWidget::KVLogoutWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVLogoutWidget"));
    // popupLogout places the popup by its width before showing it, so this size decides the
    // position.
    resize(130, 170);
    setWindowTitle(QStringLiteral("Form"));

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    // The margin is transparent room around the panel for the shadow, which cannot be painted
    // outside the window.
    outer->setContentsMargins(5, 5, 5, 5);

    auto *center = new QWidget(this);
    center->setObjectName(QStringLiteral("centerWidget"));
    center->setStyleSheet(
        QStringLiteral("#centerWidget{\nbackground-color: rgb(255, 255, 255);\nborder-radius:2px;\n}"));
    outer->addWidget(center);
    auto *column = new QVBoxLayout(center);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 10, 0, 0);

    auto *head = new QWidget;
    head->setObjectName(QStringLiteral("widget1"));
    head->setMinimumSize(60, 60);
    head->setLayoutDirection(Qt::LeftToRight);
    head->setStyleSheet(QStringLiteral("background-image: url(:/Image/touxiang.png);"));
    QWidget *headRow = rowWithCentred(center, "widget", "horizontalLayout", head, 40, 20, 40, 20);
    headRow->setMinimumSize(0, 60);
    // 16777215 is Qt's QWIDGETSIZE_MAX: the width stays unlimited, while minimum and maximum
    // together fix the height at 60.
    headRow->setMaximumSize(16777215, 60);
    column->addWidget(headRow);

    m_labelUserName = new QLabel(QStringLiteral("TextLabel"));
    m_labelUserName->setObjectName(QStringLiteral("labelUserName"));
    m_labelUserName->setStyleSheet(QStringLiteral("font-size:15px;\ncolor:#333333"));
    column->addWidget(rowWithCentred(center, "widget2", "horizontalLayout_2", m_labelUserName, 18, 20, 13, 20));

    m_labelDep = new QLabel(QStringLiteral("TextLabel"));
    m_labelDep->setObjectName(QStringLiteral("labeldep"));
    m_labelDep->setStyleSheet(QStringLiteral("font-size:14px;\ncolor:#999999"));
    column->addWidget(rowWithCentred(center, "widget_2", "horizontalLayout_3", m_labelDep, 18, 17, 17, 17));

    column->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto *line = new QFrame(center);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("border:none;\nbackground-color:rgb(241, 244, 248);\nmax-height : 1px;"));
    column->addWidget(line);

    auto *buttonRow = new QWidget(center);
    buttonRow->setObjectName(QStringLiteral("widget3"));
    buttonRow->setMinimumSize(0, 30);
    buttonRow->setMaximumHeight(30);
    auto *buttonLayout = new QHBoxLayout(buttonRow);
    buttonLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    buttonLayout->setSpacing(0);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_btnLogout = new QPushButton(tr("Logout"), buttonRow);
    m_btnLogout->setObjectName(QStringLiteral("btnLogout"));
    m_btnLogout->setMinimumSize(0, 30);
    m_btnLogout->setMaximumHeight(30);
    m_btnLogout->setStyleSheet(QStringLiteral(
        "QPushButton{\n\tbackground-color:rgb(255, 255, 255);\n\tborder:none;\n\tfont-size:14px;\n\tcolor:#fc4f68;\n}"
        "\n\nQPushButton:hover,QPushButton:pressed{\n\tbackground-color:#f5f7f9;\n\tborder:none;\n\tfont-size:14px;"
        "\n\tcolor:#fc4f68\n}\n\n"));
    buttonLayout->addWidget(m_btnLogout);
    column->addWidget(buttonRow);
    // This is what links the button to on_btnLogout_clicked: Qt matches the slot's name with the
    // object name "btnLogout". It must run after the button is named and in the widget tree, and
    // renaming either one breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);

    // Qt::Popup makes this a window of its own in spite of its parent, and one that a click
    // elsewhere closes.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_DeleteOnClose, true);

    QPalette palette = center->palette();
    palette.setBrush(QPalette::Window, QBrush(QColor(255, 255, 255, 255)));
    center->setPalette(palette);
    center->setAutoFillBackground(true);

    auto *shadow = new QGraphicsDropShadowEffect(center);
    shadow->setBlurRadius(10.0);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1.0, 1.0);
    center->setGraphicsEffect(shadow);

    const KVUserInfo &user = KVMineInfo::instance()->userInfo();
    m_labelUserName->setText(user.strUserName);
    m_labelDep->setText(user.strDepName);
}

// m_manager is a member and owns the reply, so it is destroyed after this body has run.
// Disconnecting first keeps a late finished signal from calling finishLogout on a widget that is
// half gone.
KVLogoutWidget::~KVLogoutWidget()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
}

void KVLogoutWidget::on_btnLogout_clicked()
{
    // m_reply is not reset after the answer, so further clicks do nothing, whether the request is
    // running or done.
    if (m_reply || m_exited)
        return;
    KVMineInfo *mine = KVMineInfo::instance();
    KVUserLogoutRequest request;
    request.strUserID = mine->userInfo().strUserID;
    QByteArray body;
    request.toJson(body);

    QNetworkRequest req{QUrl()};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json;charset=UTF-8"));
    req.setRawHeader("X-Token", mine->strToken.toUtf8());
    req.setUrl(KVRequestUrl::userLogout());
    // The accessibility calls are deprecated in Qt; the warning is silenced for these lines only.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (m_manager.networkAccessible() != QNetworkAccessManager::Accessible)
        m_manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP

    // Ending the loop at once could cancel the request with the window's teardown: wait for the
    // reply, but never longer than the short bound, then end the loop either way.
    m_reply = m_manager.post(req, body);
    // finished is emitted for failed requests too, so an error ends the loop as quickly as a
    // success.
    connect(m_reply, &QNetworkReply::finished, this, &KVLogoutWidget::finishLogout);
    m_wait = new QTimer(this);
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, &KVLogoutWidget::finishLogout);
    m_wait->start(kvIntervalMs(KVInterval::LogoutReplyWait));
}

// Reached from the reply or from the timer, whichever comes first; the other then finds m_exited
// set. The reply's content is not looked at.
void KVLogoutWidget::finishLogout()
{
    if (m_exited)
        return;
    m_exited = true;
    if (m_wait)
        m_wait->stop();
    // Code 2 becomes the return value of exec and tells a logout by the user from the 1 that
    // KVTQMainWindow uses for a lost connection or a logout by the server.
    QCoreApplication::exit(2);
}
