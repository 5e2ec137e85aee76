#include "Jurisline/UI/app/KVWindowNotice.h"

#include "Jurisline/QtSingleApplication.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Below the windows' own title bars (40 px in the main and the meeting window); in the meeting
// window a little into its grid, below the floating control bar over the grid's top edge.
constexpr int kBarTop = 48;
constexpr int kBarIntoGrid = 56;
constexpr int kBarMaxWidth = 640;

// The notice shown without a tray: its text, how long it has left, and the bar in its window.
class KVWindowNoticeBoard : public QObject {
public:
    static KVWindowNoticeBoard *instance()
    {
        static QPointer<KVWindowNoticeBoard> board;
        if (!board)
            board = new KVWindowNoticeBoard(qApp);
        return board;
    }

    void show(const QString &title, const QString &text, int msecs)
    {
        m_text = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
        m_hide.start(msecs);
        qApp->installEventFilter(this);
        place();
    }

    QWidget *bar() const { return m_bar; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window shown, hidden, moved or resized while the notice lasts may change where it goes.
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize) &&
            watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow() && isHostKind(static_cast<QWidget *>(watched)))
            QTimer::singleShot(0, this, [this] { place(); });
        return false;
    }

private:
    explicit KVWindowNoticeBoard(QObject *parent) : QObject(parent)
    {
        m_hide.setSingleShot(true);
        connect(&m_hide, &QTimer::timeout, this, [this] { end(); });
    }

    static bool isHostKind(const QWidget *w)
    {
        return w->inherits("KVMeetingWidget") || w->inherits("KVJurislineMainWindow") ||
               w->inherits("KVTQMainWindow");
    }

    // The meeting window when one is shown, else a main window.
    static QWidget *topWindow()
    {
        QWidget *main = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->isMinimized() || !isHostKind(w))
                continue;
            if (w->inherits("KVMeetingWidget"))
                return w;
            main = w;
        }
        return main;
    }

    void place()
    {
        if (m_text.isEmpty())
            return;
        QWidget *host = topWindow();
        if (!host) {
            delete m_bar;
            return;
        }
        if (!m_bar || m_bar->parentWidget() != host) {
            delete m_bar;
            // A window of its own over the host, not a child: a native child would turn the host's
            // other children native too, and those windows cover the tiles' render windows for
            // good. A tool-tip window stays above the tiles with or without a window manager and
            // takes no focus.
            m_bar = new QLabel(host, Qt::ToolTip | Qt::FramelessWindowHint);
            m_bar->setObjectName(QStringLiteral("windowNotice"));
            m_bar->setAttribute(Qt::WA_ShowWithoutActivating);
            m_bar->setWordWrap(true);
            m_bar->setAlignment(Qt::AlignCenter);
            m_bar->setStyleSheet(QStringLiteral("#windowNotice{background-color: rgb(38, 52, 79); color: white;"
                                                " border: 1px solid #2BC1FF; padding: 8px 16px;"
                                                " font-size: 14px;}"));
        }
        m_bar->setText(m_text);
        const int width = qMin(kBarMaxWidth, host->width() - 32);
        m_bar->setFixedWidth(qMax(width, 120));
        m_bar->adjustSize();
        int top = kBarTop;
        if (const QWidget *grid = host->findChild<QWidget *>(QStringLiteral("meetingLayout")))
            if (grid->isVisible())
                top = grid->mapTo(host, QPoint()).y() + kBarIntoGrid;
        const QPoint at((host->width() - m_bar->width()) / 2, qMin(top, qMax(0, host->height() - m_bar->height())));
        m_bar->move(host->mapToGlobal(at));
        m_bar->show();
        m_bar->raise();
    }

    void end()
    {
        qApp->removeEventFilter(this);
        m_text.clear();
        delete m_bar;
    }

    QString m_text;
    QTimer m_hide;
    QPointer<QLabel> m_bar;
};

} // namespace

void kvShowNotice(const QString &title, const QString &text, int msecs)
{
    auto *app = qobject_cast<QtSingleApplication *>(QCoreApplication::instance());
    if (app && app->trayIcon() && QSystemTrayIcon::isSystemTrayAvailable()) {
        app->trayIcon()->showMessage(title, text, QSystemTrayIcon::Information, msecs);
        return;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        KVWindowNoticeBoard::instance()->show(title, text, msecs);
}

QWidget *kvWindowNoticeBar()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return KVWindowNoticeBoard::instance()->bar();
}
