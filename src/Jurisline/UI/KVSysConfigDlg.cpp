/*
 * Builds a frameless settings window of fixed size with its own title bar. The close button goes
 * through QWidget::close, so it reaches closeEvent like any other way of closing, and the window
 * is then deleted.
 */
#include "Jurisline/UI/KVSysConfigDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KVSysConfigDlg::KVSysConfigDlg(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVSysConfigDlg"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The window must be created with new, and pointers to it become invalid after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("canMove", true);
    setFixedSize(640, 420);
    setStyleSheet(QStringLiteral("#KVSysConfigDlg{background-color: rgb(255,255,255);}"
                                 "#widgetTitle{background-color: rgb(30,45,58);}"
                                 "#titleLabel{color: rgb(255,255,255); font-size: 14px;}"));
    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("widgetTitle"));
    title->setAttribute(Qt::WA_StyledBackground);
    title->setFixedHeight(40);
    auto *titleLabel = new QLabel(tr("setting"), title);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    auto *close = new QPushButton(tr("close"), title);
    close->setObjectName(QStringLiteral("btnClose"));
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(titleLabel);
    row->addStretch();
    row->addWidget(close);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(title);
    // Takes the free height, keeping the title bar at the top.
    column->addStretch();
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

// Each response replaces the previous text, unparsed.
void KVSysConfigDlg::onDeviceListInfoResponse(const QString &strMsg) { m_strDeviceTree = strMsg; }

void KVSysConfigDlg::closeEvent(QCloseEvent *event)
{
    // Receivers can still use the window here, since its deletion comes after this handler.
    emit configWindowClose();
    QWidget::closeEvent(event);
}
