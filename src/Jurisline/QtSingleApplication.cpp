/*
 * Builds the application object and filters the events of its GUI thread. The constructor runs
 * setupApplication(), which loads the translators, sets names and version, and then creates the
 * peer, the event filter and the tray icon; the names need the translators, and the tray tooltip
 * needs the final name. Tray clicks and, if setActivationWidget() asks for it, peer messages end
 * in activateWindow(). In eventFilter(), dragging comes first and the key rules second, and what
 * neither swallows goes on to QApplication.
 */
#include "Jurisline/QtSingleApplication.h"

#include "Jurisline/KVLog.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVSpeechTranscriberManager.h"
#include "platform/localpeer/localpeer.h"
#include "platform/thread/orx_thread_handover.h"

#include <QColor>
#include <QCursor>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QTranslator>
#include <QWindow>

namespace {

// Windows that take Escape, Return and Enter themselves (object names of their platform windows).
// The meeting grid is a window of its own in full screen, where Escape takes it back.
const char *const kKeyWindows[] = {"KVMeetingWidgetWindow",       "KVPlaybackWidgetWindow",
                                   "KVFloatMeetingcontrolWindow", "KVJurislineMainWindowWindow",
                                   "KVMeetingCurrentUserWidgetWindow", "meetingLayoutWindow", "searchEdit"};

const char kTrayMenuStyle[] =
    "QMenu{background-color:rgba(255,255,255,229);border:1px solid #B6B6B6;border-radius:4px;"
    "padding:10px 8px 10px 8px;font-family:\"Microsoft YaHei UI\";font-size:12px;}"
    "QMenu::item{color:#111111;background:transparent;}"
    "QMenu::item:hover,QMenu::item:selected{color:#2BC1FF;}"
    "QMenu::item:disabled{color:gray;}"
    "QMenu::separator{height:1px;background:#46566E;margin:10px 0px;}";

// Replaces *member with the catalogue of pattern for the system locale, or with that of
// fallbackLocale when the locale has none (and fallbackLocale is given), or null.
void ReplaceTranslator(QTranslator **member, const char *pattern, QObject *parent,
                       const char *fallbackLocale = nullptr)
{
    // Deleting a translator also takes it out of the application, so loadLanguage() can run again
    // without stacking catalogues.
    delete *member;
    *member = new QTranslator(parent);
    const QString dir = QCoreApplication::applicationDirPath();
    QString file = dir + QString::fromLatin1(pattern).arg(QLocale::system().name());
    // load() also tries shorter names, cutting at '_' and '.': for the locale de_DE,
    // "jurisLine_de_DE.qm" is tried first and "jurisLine_de.qm" later. The fallback below is
    // reached only when none of them exists.
    bool loaded = (*member)->load(file);
    if (!loaded && fallbackLocale) {
        file = dir + QString::fromLatin1(pattern).arg(QString::fromLatin1(fallbackLocale));
        loaded = (*member)->load(file);
    }
    if (!loaded) {
        delete *member;
        *member = nullptr;
        return;
    }
    // A translator that could not be installed is dropped as well, so a non-null member means one
    // in use.
    if (!QCoreApplication::installTranslator(*member)) {
        KV_LOG(lcJurislineApp, "Install language  %s  failed.", kvDebugText(file).constData());
        delete *member;
        *member = nullptr;
    }
}

// Moves a widget by its mouse events and returns true for those it used up. The drag state lives
// in dynamic properties of the widget itself, so windows do not disturb each other.
bool DragWindow(QWidget *widget, QEvent *event)
{
    if (!widget->property("canMove").toBool() || widget->isMaximized() || widget->isFullScreen())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    // The cast holds only because the type test above let nothing but mouse events through.
    QMouseEvent *mouse = static_cast<QMouseEvent *>(event);
    if (!widget->rect().contains(mouse->pos()))
        return false;
    switch (type) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        widget->setProperty("mousePressed", true);
        // Keeps the distance from the widget's corner to the pointer. Pressed at (500,300) with
        // the widget at (400,250) it is (100,50); a move to (520,310) then puts the widget at
        // (420,260).
        widget->setProperty("mousePressPoint", mouse->globalPos() - widget->pos());
        return true;
    case QEvent::MouseMove:
        // The buttons are checked besides the flag: if a release never got here, the flag is still
        // set, and the widget would follow a pointer with no button held.
        if (!widget->property("mousePressed").toBool() || mouse->buttons() == Qt::NoButton)
            return false;
        widget->move(mouse->globalPos() - widget->property("mousePressPoint").toPoint());
        return true;
    // Only the release is left here. It ends the drag whichever button it came from.
    default:
        widget->setProperty("mousePressed", false);
        return true;
    }
}

}  // namespace

QtSingleApplication::QtSingleApplication(int &argc, char **argv, bool guiEnabled)
    : QApplication(argc, argv, guiEnabled)
{
    setupApplication(QString());
}

void QtSingleApplication::setupApplication(const QString &appId)
{
    // Comes first, because the tr() calls below need the translators installed.
    loadLanguage();
    setApplicationName(tr("Jurisline"));
    setOrganizationName(tr("Jurisline"));
    setWindowIcon(QIcon(QStringLiteral(":/Image/logo.ico")));
    QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
    // Has to be set before the first value is read, or text outside ASCII would be decoded
    // wrongly.
    init.setIniCodec("GBK");
    // After the built-in names, so that the configured ones win.
    applyInitConfig(init);

    m_pActivationWidget = nullptr;
    m_pPeer = new QtLocalPeer(this, appId);
    connect(m_pPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::messageReceived);
    // A filter on the application object sees the events of the objects in its thread before they
    // do, which is what lets eventFilter() act for all windows.
    installEventFilter(this);

    m_pTrayIcon = new QSystemTrayIcon(this);
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &QtSingleApplication::onActivateWindow);
    m_pTrayIcon->setToolTip(applicationName());
    m_pTrayIcon->setIcon(QIcon(QStringLiteral(":/Image/logo.ico")));
    m_pTrayIcon->setVisible(true);
}

QtSingleApplication::~QtSingleApplication()
{
    delete m_pTrayIcon;
    m_pTrayIcon = nullptr;
}

void QtSingleApplication::applyInitConfig(QSettings &init)
{
    // Tells whether the key is present and leaves *out alone if not. The callers can thus treat a
    // missing key and an empty value differently, as the version does.
    const auto text = [&init](const char *key, QString *out) {
        const QString name = QString::fromLatin1(key);
        if (!init.contains(name))
            return false;
        *out = init.value(name, QVariant()).toString();
        return true;
    };
    QString value;
    if (text("System/AppName", &value) && !value.isEmpty())
        setApplicationName(value);
    if (text("System/OrganizationName", &value) && !value.isEmpty())
        setOrganizationName(value);
    if (text("System/VersionInfo", &value))
        setApplicationVersion(value);
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    return m_pPeer->sendMessage(message, timeout);
}

bool QtSingleApplication::sendMessage(const QString &message) { return sendMessage(message, 5000); }

void QtSingleApplication::setActivationWidget(QWidget *widget, bool activateOnMessage)
{
    m_pActivationWidget = widget;
    // UniqueConnection keeps repeated calls from connecting the slot twice. The connection does
    // not depend on the widget, so a later call can exchange the widget alone.
    if (activateOnMessage)
        connect(m_pPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow,
                Qt::UniqueConnection);
    else
        disconnect(m_pPeer, &QtLocalPeer::messageReceived, this, &QtSingleApplication::activateWindow);
}

void QtSingleApplication::activateWindow()
{
    // The pointer is a QPointer and turns null when the widget is destroyed, so a late message or
    // tray click does nothing.
    if (!m_pActivationWidget)
        return;
    // Clears only the minimized bit: a window that was maximized before comes back maximized.
    m_pActivationWidget->setWindowState(m_pActivationWidget->windowState() & ~Qt::WindowMinimized);
    m_pActivationWidget->raise();
    m_pActivationWidget->activateWindow();
}

void QtSingleApplication::loadLanguage()
{
    ReplaceTranslator(&m_pQtTranslator, "/translations/qt_%1.qm", this);
    // The client's own texts read English on every desktop without a catalogue of its own (C and
    // POSIX too): the source texts are the forms' and are not meant to be read as they stand.
    ReplaceTranslator(&m_pAppTranslator, "/translations/jurisLine_%1.qm", this, "en");
    ReplaceTranslator(&m_pWidgetsTranslator, "/translations/widgets_%1.qm", this);
}

void QtSingleApplication::onActivateWindow(QSystemTrayIcon::ActivationReason reason)
{
    KV_LOG(lcJurislineApp, "========Activate: %d", int(reason));
    switch (reason) {
    case QSystemTrayIcon::Context:
        showTrayMenu();
        break;
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
        activateWindow();
        emit KVMeetingCenter::instance()->normalMeeting();
        break;
    default:
        break;
    }
}

// Blocks in exec() until the menu closes, while events go on being handled. The menu lives on the
// stack, so m_pTrayMenu is set just for that time and reset at once.
void QtSingleApplication::showTrayMenu()
{
    QMenu menu;
    menu.setWindowFlags(menu.windowFlags() | Qt::FramelessWindowHint);
    // The style sheet gives the menu a half-transparent background and rounded corners, which show
    // only if the window itself is not painted opaque.
    menu.setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(&menu);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 100));
    shadow->setOffset(1, 1);
    menu.setGraphicsEffect(shadow);
    menu.setStyleSheet(QString::fromLatin1(kTrayMenuStyle));
    QAction *show = menu.addAction(tr("show"));
    QAction *exit = menu.addAction(tr("exit"));
    const QPoint cursor = QCursor::pos();
    m_pTrayMenu = &menu;
    // Opens the menu upwards from the pointer, since a tray mostly sits at the lower edge: with
    // the pointer at y 1040 and a height of 80, its top is at 960. Dismissing the menu returns
    // null, which matches neither action.
    QAction *chosen = menu.exec(QPoint(cursor.x(), cursor.y() - menu.sizeHint().height()));
    m_pTrayMenu = nullptr;
    if (chosen == exit) {
        // The meeting and the transcriber are stopped before quit(), while the event loop is still
        // running.
        KVMeetingCenter::instance()->quitMeeting(false);
        KVSpeechTranscriberManager::instance()->stopChannel(nullptr);
        emit KVMeetingCenter::instance()->stopMeetingReply();
        QCoreApplication::quit();
    } else if (chosen == show) {
        activateWindow();
        emit KVMeetingCenter::instance()->normalMeeting();
    }
}

// Every object of the process passes here, also those of Qt WebEngine's core, which is built
// without type information: the undefined-behaviour sanitizer's vptr check would call them invalid.
__attribute__((no_sanitize("vptr"))) bool QtSingleApplication::eventFilter(QObject *watched, QEvent *event)
{
    // The first of our code to read an event: one posted from another thread (a render window's
    // message) is taken over here, ahead of its receiver's event().
    OrxTakenOver(event);
    // The widget type is tested first, because the cast is valid for widgets only. True ends the
    // event here, so a press that starts a drag does not reach the widget.
    if (watched->isWidgetType() && DragWindow(static_cast<QWidget *>(watched), event))
        return true;
    if (event->type() == QEvent::KeyPress) {
        KV_LOG(lcJurislineApp, "objectName: %s", kvDebugText(watched->objectName()).constData());
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Looks at the platform window, which gets a key before the widgets in it. Swallowing it
        // here keeps it from the whole window, for instance from a dialog that would close on
        // Escape.
        if (watched->isWindowType() && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
            const QString name = watched->objectName();
            bool named = false;
            for (const char *window : kKeyWindows)
                named = named || name == QLatin1String(window);
            // Qt names such a window after its widget with "Window" appended, so the widget
            // KVPlaybackWidget passes as KVPlaybackWidgetWindow. Renaming a widget therefore needs
            // its entry in kKeyWindows changed too.
            if (!named)
                return true;
        }
        if (key == Qt::Key_Space) {
            // Compares the exact class name, so button subclasses with a Q_OBJECT of their own
            // still react to the space bar.
            const char *cls = watched->metaObject()->className();
            if (qstrcmp(cls, "QPushButton") == 0 || qstrcmp(cls, "QToolButton") == 0)
                return true;
        }
    }
    return QApplication::eventFilter(watched, event);
}
