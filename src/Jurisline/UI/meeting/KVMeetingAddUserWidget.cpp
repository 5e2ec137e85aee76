/*
 * Builds a dialog around an embedded contact picker and collects the users checked in it. Each
 * check or uncheck arrives as a model index in checkedStatusChanged, which turns the row's data
 * into a KVUserInfo and adds it to m_lstSelectedUsers or takes it out. OK and Cancel only end the
 * dialog and leave that list as it is, so the caller must look at the dialog's result before using
 * it.
 */
#include "Jurisline/UI/meeting/KVMeetingAddUserWidget.h"

#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/widgets/KVWindowPlacement.h"
#include "ui_KVMeetingAddUserWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QPalette>

KVMeetingAddUserWidget::KVMeetingAddUserWidget(KVKeyList addedUsers, QWidget *parent)
    : QDialog(parent), ui(new Ui::KVMeetingAddUserWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setProperty("canMove", true);

    // The window's own background is transparent, so the centre panel has to fill itself with
    // opaque white.
    QPalette palette = ui->centerWidget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(255, 255, 255, 255)));
    ui->centerWidget->setPalette(palette);
    ui->centerWidget->setAutoFillBackground(true);

    ui->contactWidget->setCheckable(true);

    auto *shadow = new QGraphicsDropShadowEffect(ui->centerWidget);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    ui->centerWidget->setGraphicsEffect(shadow);

    moveToCenter(this);
    ui->pushButtonCopy->setFixedSize(64, 28);
    ui->pushButtonOk->setFixedSize(80, 30);
    ui->pushButtonCancel->setFixedSize(80, 30);

    connect(ui->contactWidget, &KVContactManagerWidget::checkedStatusChanged, this,
            &KVMeetingAddUserWidget::checkedStatusChanged);
    connect(ui->pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnMenuClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(KVMeetingCenter::instance(), &KVMeetingCenter::closeAllMessageBox, this, &QWidget::close);

    // What the QR code would carry is not settled: the side stays hidden and empty.
    ui->rightWidget->hide();
    ui->contactWidget->setAdded(addedUsers);
    ui->contactWidget->setOnlineFilterVisible(true);
}

KVMeetingAddUserWidget::~KVMeetingAddUserWidget() = default;

void KVMeetingAddUserWidget::checkedStatusChanged(QModelIndex index)
{
    const QVariant value = index.data(Qt::UserRole);
    KVUserInfo user;
    // A row may hold a user or a terminal; a terminal is converted so that the list keeps one
    // type. Rows with other data are ignored.
    if (value.userType() == qMetaTypeId<KVUserInfo>())
        user = value.value<KVUserInfo>();
    else if (value.userType() == qMetaTypeId<KVTerminalInfo>())
        user = KVUserInfo(value.value<KVTerminalInfo>());
    else
        return;
    // Anything but fully checked counts as unchecked. removeOne takes out the first equal entry,
    // so a terminal converted again must compare equal to the one appended earlier.
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked)
        m_lstSelectedUsers.append(user);
    else
        m_lstSelectedUsers.removeOne(user);
}
