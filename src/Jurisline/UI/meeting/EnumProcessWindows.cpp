/*
 * Shows a popup of window tiles and reports the handle of the chosen one. refreshItems drops the
 * old tiles, has the SDK list the windows and write their pictures, then builds one tile for each
 * parsed entry. Rows and m_lstWindows share one order, so a row number is enough to find the
 * handle to share. Snapshot files live briefly: they are removed once a tile has loaded them, and
 * leftovers go before the next listing, on hiding and on destruction.
 */
#include "Jurisline/UI/meeting/EnumProcessWindows.h"

#include "Jurisline/UI/meeting/WindowSnapshot.h"
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk.h"
#include "ui_EnumProcessWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QListWidgetItem>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int kRowWidth = 200;
constexpr int kCaptionHeight = 56;
constexpr int kPictureWidth = 174;
constexpr int kPictureMaxHeight = 94;

// The zero-sized line controls remove the arrow buttons at both ends of the bar.
const char kScrollBarStyle[] =
    "QScrollBar:vertical{background: white; width: 8px; margin: 2px 0px 2px 0px;}"
    "QScrollBar::handle:vertical{width: 8px; background: rgba(0,0,0,25%); border-radius: 4px; min-height: 20px;}"
    "QScrollBar::handle:vertical:hover{width: 8px; background: rgba(0,0,0,50%); border-radius: 4px;"
    " min-height: 20px;}"
    "QScrollBar::sub-line:vertical, QScrollBar::add-line:vertical{width: 0px; height: 0px;}";

} // namespace

EnumProcessWindows::EnumProcessWindows(QWidget *parent) : QWidget(parent), ui(new Ui::EnumProcessWindows)
{
    ui->setupUi(this);
    // A popup closes when the user clicks outside it, which leads to hideEvent and its cleanup.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    QPalette palette = ui->centralWidget->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(36, 68, 105, 200));
    ui->centralWidget->setPalette(palette);
    ui->centralWidget->setAutoFillBackground(true);
    auto *shadow = new QGraphicsDropShadowEffect(ui->centralWidget);
    shadow->setBlurRadius(10.0);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1.0, 1.0);
    ui->centralWidget->setGraphicsEffect(shadow);

    ui->listWidgetWins->setViewMode(QListView::IconMode);
    ui->listWidgetWins->setSpacing(20);
    ui->listWidgetWins->setResizeMode(QListView::Adjust);
    // Icon mode lets items be dragged by default; Static pins the tiles in place.
    ui->listWidgetWins->setMovement(QListView::Static);
    ui->listWidgetWins->verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBarStyle));

    connect(ui->pushButtonShareWin, &QPushButton::clicked, this, &EnumProcessWindows::onClickedShareWindow);
    connect(ui->listWidgetWins, &QListWidget::itemDoubleClicked, this, &EnumProcessWindows::itemDoubleClicked);
}

// Covers destruction without a preceding hide. The form object is still alive here, as members are
// destroyed after this body.
EnumProcessWindows::~EnumProcessWindows()
{
    clearRows();
    removeLeftSnapshots();
}

QString EnumProcessWindows::snapshotFolder()
{
    // cleanPath folds the "..", so a program in /opt/app/bin gives /opt/app/TmpWindowSnapshot.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../TmpWindowSnapshot"));
}

QSize EnumProcessWindows::rowSizeFor(const QString &snapshotFile)
{
    const QSize picture = KVWindowInfo::snapshotSizeOf(snapshotFile);
    // Also keeps the division below from dividing by zero.
    if (picture.width() <= 0)
        return QSize(kRowWidth, kCaptionHeight);
    // In 64 bits, and a negative height adds nothing.
    const qint64 height = std::clamp<qint64>(qint64(kPictureWidth) * picture.height() / picture.width(), 0,
                                             kPictureMaxHeight);
    // A 1600 x 600 picture gives 174 * 600 / 1600 = 65, so the row is 200 x 121. One of 1920 x
    // 1080 gives 97, is capped at 94 and makes the row 200 x 150.
    return QSize(kRowWidth, kCaptionHeight + int(height));
}

void EnumProcessWindows::refreshItems()
{
    clearRows();
    loadWindows();
    fillRows();
}

void EnumProcessWindows::clearRows()
{
    QListWidget *list = ui->listWidgetWins;
    // The tiles are deleted while their items can still lead to them; after clear() there is no
    // item left to ask.
    for (int row = 0; row < list->count(); ++row)
        delete list->itemWidget(list->item(row));
    list->clear();
}

void EnumProcessWindows::loadWindows()
{
    m_lstWindows.clear();
    // Before the SDK makes the folder afresh: a name of the last listing may come again.
    removeLeftSnapshots();
    const QByteArray text = QByteArray::fromStdString(CKvPlayerSdk::instance()->EnumTopWindows(true));
    // Refills m_lstSnapshotFiles, which removeLeftSnapshots has just emptied, so it names the
    // files of this listing alone.
    m_lstWindows = KVWindowInfo::parseWindowList(text, quint32(winId()), &m_lstSnapshotFiles);
}

void EnumProcessWindows::fillRows()
{
    QListWidget *list = ui->listWidgetWins;
    for (const KVWindowInfo &window : qAsConst(m_lstWindows)) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a process name
        // stays as text.
        const QString caption = QStringLiteral("%1:%2").arg(window.strProcessName, window.strWindowText);
        auto *item = new QListWidgetItem(list);
        auto *tile = new WindowSnapshot(list);
        item->setSizeHint(rowSizeFor(window.strFilename));
        item->setToolTip(caption);
        list->setItemWidget(item, tile);
        tile->setText(caption);
        // The tile holds the picture now; the file is not needed any more.
        tile->setImageFile(window.strFilename);
        removeSnapshot(window.strFilename);
    }
    // Preselects a row so that the share button works without a click on a tile first.
    if (list->count() > 0)
        list->setCurrentRow(0);
}

void EnumProcessWindows::removeSnapshot(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo folder(snapshotFolder());
    const QFileInfo file(path);
    // The folder and the file must be what they say, not links to elsewhere.
    if (folder.isSymLink() || !folder.isDir() || file.isSymLink() || !file.isFile())
        return;
    // Compares the real parent folder, with links and ".." resolved. A path such as
    // TmpWindowSnapshot/../notes.bmp resolves to the work root and stays, as does a file in a
    // subfolder.
    const QString canonicalFolder = folder.canonicalFilePath();
    if (canonicalFolder.isEmpty() || QFileInfo(file.absolutePath()).canonicalFilePath() != canonicalFolder)
        return;
    QFile::remove(file.absoluteFilePath());
}

void EnumProcessWindows::removeLeftSnapshots()
{
    // fillRows does not take its deleted files off this list; removeSnapshot skips them here
    // because they no longer exist.
    for (const QString &path : qAsConst(m_lstSnapshotFiles))
        removeSnapshot(path);
    m_lstSnapshotFiles.clear();
}

void EnumProcessWindows::shareRow(int row)
{
    // The current row is -1 when nothing is selected, and then nothing is emitted. The handle is
    // sent by value, so a receiver may hide the picker, which clears the rows.
    if (row >= 0 && row < m_lstWindows.size())
        emit shareScreenClicked(int(m_lstWindows.at(row).nHwnd));
}

void EnumProcessWindows::onClickedShareWindow() { shareRow(ui->listWidgetWins->currentRow()); }

void EnumProcessWindows::itemDoubleClicked(QListWidgetItem *item)
{
    if (item)
        shareRow(ui->listWidgetWins->row(item));
}

void EnumProcessWindows::showEvent(QShowEvent *event)
{
    emit toggled(true);
    QWidget::showEvent(event);
}

void EnumProcessWindows::hideEvent(QHideEvent *event)
{
    emit toggled(false);
    // Pictures and files both go on hiding, so the picker comes back empty until refreshItems runs
    // again.
    clearRows();
    removeLeftSnapshots();
    QWidget::hideEvent(event);
}
