/*
 * Keeps two sequences in step, the rows of the list widget and m_items, so one row number indexes
 * both. setItems fills them together, with a blank item for each date header, and
 * itemDoubleClicked goes from the clicked row back to its item and drops those without a url. The
 * expand button flips m_bExpanded, swaps its pictures and leaves the new width to followParent.
 * followParent reads the parent's geometry at the moment of the call and nothing here watches the
 * parent, so it has to be called again after the parent moves or is resized.
 */
#include "Jurisline/UI/playback/PlaybackListView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QSize kRowSize(190, 40);

} // namespace

// Starts from an empty QIcon and replaces the button's icon whole, so a second call, such as
// onClickExpand makes, leaves none of the earlier pictures behind.
void kvSetButtonIcons(QToolButton *button, const QString &normal, const QString &active)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(active, QSize(), QIcon::Active, QIcon::Off);
    icon.addFile(active, QSize(), QIcon::Selected, QIcon::Off);
    button->setIcon(icon);
}

PlaybackListView::PlaybackListView(QWidget *parent) : QWidget(parent)
{
    // Queued and spied signals carry the item by value.
    qRegisterMetaType<stPlaybackItem>("stPlaybackItem");
    setObjectName(QStringLiteral("PlaybackListView"));
    setWindowTitle(tr("Form"));
    // Qt::Dialog makes this a window of its own although it has a parent, so its geometry is in
    // screen coordinates, not relative to the parent.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(0.8);
    resize(kExpandedWidth, 661);
    // The limits equal the two widths followParent sets, so neither of them is clamped.
    setMinimumWidth(kCollapsedWidth);
    setMaximumWidth(kExpandedWidth);
    setFont(QFont(QStringLiteral("微软雅黑")));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_pShowList = new QWidget(this);
    m_pShowList->setObjectName(QStringLiteral("wShowList"));
    // 200 here plus the 10-pixel strip below make up kExpandedWidth.
    m_pShowList->setMaximumWidth(200);
    m_pShowList->setAttribute(Qt::WA_StyledBackground);
    m_pShowList->setStyleSheet(QStringLiteral("#wShowList{background:rgba(36,68,105,1);color:white;}"));
    auto *listLayout = new QVBoxLayout(m_pShowList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_pTitle = new QLabel(tr("no records found"), m_pShowList);
    m_pTitle->setObjectName(QStringLiteral("labelTitle"));
    m_pTitle->setFixedHeight(40);
    QFont titleFont(QStringLiteral("微软雅黑"), 10);
    titleFont.setBold(true);
    m_pTitle->setFont(titleFont);
    m_pTitle->setAlignment(Qt::AlignCenter);
    m_pTitle->setStyleSheet(QStringLiteral("color:white;"));
    listLayout->addWidget(m_pTitle);
    m_pList = new QListWidget(m_pShowList);
    m_pList->setObjectName(QStringLiteral("lsWidgetRecord"));
    m_pList->setFrameShape(QFrame::NoFrame);
    m_pList->setStyleSheet(QStringLiteral(
        "QListWidget{background:transparent;color:white;font-size:14px;}"
        "QListWidget::item:selected,QListWidget::item:hover{background:rgb(67,134,250);}"));
    m_pList->setViewMode(QListView::ListMode);
    m_pList->setSpacing(1);
    m_pList->setResizeMode(QListView::Adjust);
    m_pList->setMovement(QListView::Static);
    listLayout->addWidget(m_pList);
    layout->addWidget(m_pShowList);

    auto *expand = new QWidget(this);
    expand->setObjectName(QStringLiteral("wExpand"));
    expand->setFixedWidth(kCollapsedWidth);
    auto *expandLayout = new QVBoxLayout(expand);
    expandLayout->setContentsMargins(0, 0, 0, 0);
    expandLayout->setSpacing(0);
    // This stretch and the one after the button keep it halfway up the strip at any height.
    expandLayout->addStretch();
    m_pExpand = new QToolButton(expand);
    m_pExpand->setObjectName(QStringLiteral("toolEx"));
    m_pExpand->setFixedSize(10, 60);
    m_pExpand->setIconSize(QSize(10, 60));
    m_pExpand->setAutoRaise(true);
    kvSetButtonIcons(m_pExpand, QStringLiteral(":/Image/shouqi.png"), QStringLiteral(":/Image/shouqi_press.png"));
    expandLayout->addWidget(m_pExpand);
    expandLayout->addStretch();
    layout->addWidget(expand);

    connect(m_pList, &QListWidget::itemDoubleClicked, this, &PlaybackListView::itemDoubleClicked);
    connect(m_pExpand, &QToolButton::clicked, this, &PlaybackListView::onClickExpand);
}

QString PlaybackListView::titleText() const { return m_pTitle->text(); }

// A header is added whenever the date differs from that of the span before, so the input should be
// grouped by date: a date that comes back later gets a second header. Two spans of one day
// followed by one of the next give header, span, span, header, span: five rows and five entries in
// m_items.
void PlaybackListView::setItems(const QList<stPlaybackItem> &items)
{
    m_pList->clear();
    m_items.clear();
    if (items.isEmpty()) {
        m_pTitle->setText(tr("no records found"));
        return;
    }
    m_pTitle->setText(tr("record list"));
    // A text no real date starts with, so the first span gets a header as well.
    QString lastDate = QStringLiteral("0000-00-00");
    for (const stPlaybackItem &item : items) {
        if (!item.strStartTime.startsWith(lastDate)) {
            // Of the full form, characters 0 to 9 are the date, 10 is the blank and 11 to 18 are
            // the time that the span rows show.
            lastDate = item.strStartTime.left(10);
            // Passing the list as parent appends the row and hands it over, so clear() above
            // deletes it at the next fill.
            auto *header = new QListWidgetItem(lastDate + QLatin1Char(':'), m_pList);
            header->setSizeHint(kRowSize);
            // Keeps m_items aligned with the rows; the empty url makes a double click on the
            // header do nothing.
            m_items.append(stPlaybackItem());
        }
        // Texts shorter than the full form give shorter cuts.
        auto *row = new QListWidgetItem(item.strStartTime.mid(11, 8) + QStringLiteral("--") + item.strEndTime.mid(11, 8),
                                        m_pList);
        row->setSizeHint(kRowSize);
        m_items.append(item);
    }
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0);
}

// Without a parent neither the geometry nor the visibility of the list panel changes.
void PlaybackListView::followParent()
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    // With the panel hidden, the layout has only the strip left to place in the collapsed width.
    m_pShowList->setVisible(m_bExpanded);
    const QRect g = parent->geometry();
    setGeometry(g.x(), g.y(), m_bExpanded ? kExpandedWidth : kCollapsedWidth, g.height());
}

void PlaybackListView::itemDoubleClicked(QListWidgetItem *item)
{
    const int row = m_pList->row(item);
    // row() gives -1 for an item that is not in this list.
    if (row < 0 || row >= m_items.size())
        return;
    const stPlaybackItem chosen = m_items.at(row);
    if (!chosen.strPlaybackUrl.isEmpty())
        emit onSelected(chosen);
}

void PlaybackListView::onClickExpand()
{
    // Flipped first, because both the choice of pictures and followParent go by the new state.
    m_bExpanded = !m_bExpanded;
    if (m_bExpanded)
        kvSetButtonIcons(m_pExpand, QStringLiteral(":/Image/shouqi.png"), QStringLiteral(":/Image/shouqi_press.png"));
    else
        kvSetButtonIcons(m_pExpand, QStringLiteral(":/Image/zhankai.png"), QStringLiteral(":/Image/zhankai_press.png"));
    followParent();
}
