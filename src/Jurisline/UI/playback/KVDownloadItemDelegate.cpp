/*
 * Draws each download as a row with a progress bar, flat icon buttons and the file path, and turns
 * mouse events on those icons into signals. The buttons are not widgets: painting and hit testing
 * rely on the same rectangle functions, so the two stay in agreement. editorEvent records the
 * mouse position and a hover state, which the next paint reads to highlight an icon.
 */
#include "Jurisline/UI/playback/KVDownloadItemDelegate.h"

#include "Jurisline/UI/playback/KVDownloader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QToolTip>

namespace {

// Loaded once: rows repaint at every byte notice.
const QIcon &pictureOf(const char *name, bool hovered)
{
    // Keyed by the full path, so the plain and the hovered picture are separate entries, for
    // example download_pause.png and download_pause_press.png. The reference points into this
    // table; the caller copies the icon at once.
    static QHash<QString, QIcon> icons;
    const QString path =
        QStringLiteral(":/Image/%1%2.png").arg(QLatin1String(name), hovered ? QStringLiteral("_press") : QString());
    auto it = icons.find(path);
    if (it == icons.end())
        it = icons.insert(path, QIcon(path));
    return it.value();
}

} // namespace

KVDownloadDelegate::KVDownloadDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// The height is fixed at 60 px whatever the content; only the width comes from the base class.
QSize KVDownloadDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 60);
}

void KVDownloadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::UserRole);
    // Returns before painter->save(), so save and restore stay paired.
    if (!value.canConvert<CDownloadInfo>())
        return;
    const CDownloadInfo task = value.value<CDownloadInfo>();
    QStyleOptionViewItem base(option);
    base.state &= ~QStyle::State_HasFocus;
    // The invalid index makes the base class draw just the background and selection, without any
    // item text; the focus flag was cleared to leave out the focus frame.
    QStyledItemDelegate::paint(painter, base, QModelIndex());
    const QRect r = option.rect;
    painter->save();

    QStyleOptionProgressBar bar;
    // Reads state and palette from the view, so option.widget must be set.
    bar.initFrom(option.widget);
    bar.rect = progressRect(r);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = task.nProgress;
    // A progress of 42 gives "42%": only %1 is a placeholder, the last percent sign is literal.
    bar.text = QStringLiteral("%1%").arg(task.nProgress);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    // One styled bar for every paint: a widget made per row paint costs more than the row.
    static QProgressBar *styled = new QProgressBar;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, styled);

    QStyleOptionButton b;
    b.features = QStyleOptionButton::Flat;
    b.iconSize = QSize(16, 16);
    // All buttons share one style option, so the state is set afresh for each. The hovered picture
    // depends on the mouse position alone, while the style's mouse-over look also needs m_nHover
    // above 0, which a release resets.
    auto button = [&](const QRect &at, const char *name) {
        b.rect = at;
        b.state = QStyle::State_Enabled;
        const bool hovered = at.contains(m_ptMouse);
        if (hovered && m_nHover > 0)
            b.state |= QStyle::State_MouseOver;
        b.icon = pictureOf(name, hovered);
        QApplication::style()->drawControl(QStyle::CE_PushButton, &b, painter);
    };
    // Waiting and finished downloads show no such button; a running one offers pause, and the
    // remaining states offer start.
    if (task.nDownloadState != DownloadWaiting && task.nDownloadState != DownloadFinished)
        button(pauseRect(r), task.nDownloadState == Downloading ? "download_pause" : "download_start");
    button(folderRect(r), "download_folder");
    button(deleteRect(r), "download_delete");

    static const QFont font = [] {
        QFont f(QStringLiteral("微软雅黑"));
        f.setPixelSize(12);
        f.setWeight(QFont::Normal);
        return f;
    }();
    // Set before the text is shortened, because the metrics are taken from the painter's current
    // font.
    painter->setFont(font);
    const QRect title = titleRect(r);
    const QString text = painter->fontMetrics().elidedText(task.strFilePath, Qt::ElideRight, title.width());
    painter->setPen(QColor(96, 143, 255));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text);

    painter->setPen(QColor(67, 134, 250));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter->restore();
}

bool KVDownloadDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    Q_UNUSED(model);
    const QVariant value = index.data(Qt::UserRole);
    if (!value.canConvert<CDownloadInfo>())
        return false;
    // Only these three types go on, which is what makes the cast to QMouseEvent below valid.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseMove)
        return false;
    const CDownloadInfo task = value.value<CDownloadInfo>();
    auto *mouse = static_cast<QMouseEvent *>(event);
    m_nHover = -1;
    // Override cursors form a stack for the whole application, and each move over an icon would
    // push another; emptying it first leaves at most the one set below.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_ptMouse = mouse->pos();
    const QRect r = option.rect;
    const bool onPause = pauseRect(r).contains(m_ptMouse);
    const bool onFolder = folderRect(r).contains(m_ptMouse);
    const bool onDelete = deleteRect(r).contains(m_ptMouse);
    const bool hand = onPause || onDelete;
    if (hand)
        QApplication::setOverrideCursor(Qt::PointingHandCursor);

    // A press only marks the state as 2; the signals are sent on release, for the icon under the
    // mouse at that moment.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_nHover = 2;
        break;
    case QEvent::MouseButtonRelease:
        if (onPause)
            emit PauseAndResume(index);
        else if (onDelete)
            emit DeleteDownload(index);
        else if (onFolder)
            emit OpenDownloadFolder(index);
        break;
    default: {
        // Tooltips are placed in screen coordinates, while the hit tests use the view's own.
        const QPoint global = mouse->globalPos();
        if (onPause) {
            m_nHover = 1;
            if (task.nDownloadState != DownloadWaiting && task.nDownloadState != DownloadFinished)
                QToolTip::showText(global, tr("pause/resume"));
        } else if (onDelete) {
            m_nHover = 1;
            QToolTip::showText(global, tr("stop and delete"));
        } else if (onFolder) {
            m_nHover = 1;
            QToolTip::showText(global, tr("open download folder"));
        } else {
            // Takes down a tip left over from an icon the mouse has just left.
            QToolTip::hideText();
        }
        break;
    }
    }
    return hand;
}
