// Every top-level window and dialog of the client, opened one after the other on a private Xvfb
// with the fake SDK under the desktop's locale (en_US, and zh_CN in a second run), the
// catalogues loaded as at start-up: no window shows a Chinese character in English, a text of the
// table of known misspellings, a text of the catalogue left untranslated (a source whose
// translation differs), or a label cut or elided without its whole text as tool tip; the boxes
// and notices the windows raise meanwhile are read the same way. One screenshot per window and
// page. Also: the English catalogue has every message finished after lupdate over the sources
// (into copies), the forms' Windows fonts stand for the desktop's sans, and the Version page
// shows the version and commit this build was configured with, which the update check still
// compares by its dotted version.
#include "Jurisline/KVIntervals.h"
#include "Jurisline/KVStartup.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVLocalConfig.h"
#include "Jurisline/Model/KVLocalDatabase.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/Model/KVVersionCheck.h"
#include "Jurisline/Model/SDK/KVTalkBackInfo.h"
#include "Jurisline/QtSingleApplication.h"
#include "Jurisline/UI/meetings/KVAppointMeetingWidget.h"
#include "Jurisline/UI/directory/KVContactBookWidget.h"
#include "Jurisline/UI/directory/KVContactManagerWidget.h"
#include "Jurisline/UI/meetings/KVCreateMeetingWidget.h"
#include "Jurisline/UI/playback/KVDownloader.h"
#include "Jurisline/UI/app/KVDownloaderWidget.h"
#include "Jurisline/UI/meetings/KVJoinMeetingWidget.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"
#include "Jurisline/UI/app/KVLoginDialog.h"
#include "Jurisline/UI/checks/KVMeetingCheck.h"
#include "Jurisline/UI/meetings/KVMeetingInfoWidget.h"
#include "Jurisline/UI/meeting/KVMeetingWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "Jurisline/UI/calls/KVNoticeWidget.h"
#include "Jurisline/UI/chat/KVNotificationWidget.h"
#include "Jurisline/UI/playback/KVPlaybackWidget.h"
#include "Jurisline/UI/directory/KVSearchWidget.h"
#include "Jurisline/UI/settings/KVSysConfigDlg.h"
#include "Jurisline/UI/app/KVTQMainWindow.h"
#include "Jurisline/UI/calls/KVVideoCallWidget.h"
#include "Jurisline/UI/calls/KVVoiceCallWidget.h"
#include "support/orx_test_paths.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

namespace {

// Upper limit in milliseconds for one window to be exposed. Only look() waits on it, so a window
// that shows quickly costs no more than it needs.
const int kWaitMs = 10000;

// Texts the forms once carried that no reader should see again, each as a whole text ("=") or
// anywhere in one.
const struct {
    // Compared case by case, which is why "micphone" and "Micphone" both have an entry.
    const char *text;
    // True for words that are wrong only when they are the entire text: a button reading "setting"
    // is reported, while "Open setting page" passes. Blanks around the text are trimmed before a
    // whole comparison.
    bool whole;
} kMisspellings[] = {
    {"SystemConfig", false}, {"AuxiliaryFunc", false}, {"AudioOutputDevice", false}, {"Patorl", false},
    {"test micro", true},    {"Reslution", false},     {"hannelNam", false},         {"KVTQ", false},
    {"invisble", false},     {"no listen", true},      {"jump", true},               {"Whether to", false},
    {"config Audio", false}, {"no record", true},      {"auto check", true},         {"setting", true},
    {"micphone", false},     {"Micphone", false},      {"netwrok", false},           {"Cancle", false},
    {"stoped", false},       {"vioce", false},         {"Pelease", false},           {"histroy", false},
    {"mession", false},      {"Agreest", false},       {"V100R001", false},
};

// Decides for the entire run which catalogue is loaded for comparison and which checks apply. It
// follows the process's locale environment, so one binary serves both languages and the second run
// needs nothing but other variables.
bool chinese() { return QLocale::system().name() == QLatin1String("zh_CN"); }

bool hasChinese(const QString &text)
{
    // Goes through UTF-16 units and counts more than ideographs: the first range takes in CJK
    // punctuation and kana, the last one the full-width forms. A full-width colon (U+FF1A) left in
    // an otherwise English label is therefore found too.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30ff) || (u >= 0x3400 && u <= 0x9fff) || (u >= 0xf900 && u <= 0xfaff) ||
            (u >= 0xff00 && u <= 0xffef))
            return true;
    }
    return false;
}

// The sources of a catalogue that read otherwise once translated (finished messages only), less
// those that some message keeps as they are or gives as its translation: such a text may stand on
// screen as it is.
QSet<QString> translatedSources(const QString &tsPath)
{
    // Two sets, because one text can play both parts. With "quit" given as "Exit", "quit" goes to
    // changed and "Exit" to kept; if another message turns "Exit" into "Leave", "Exit" lands in
    // both and the subtraction drops it, since seeing "Exit" on screen proves nothing.
    QSet<QString> changed, kept;
    QFile file(tsPath);
    // An unreadable catalogue gives an empty set, with which no text could ever be reported;
    // initTestCase() refuses an empty set for that reason.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            // Remembered until the translation element that follows it in the same message.
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // Has to be read before readElementText(), which moves the reader on to the closing
            // tag, where the attributes are gone.
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            const QString text = xml.readElementText();
            if (unfinished || text.isEmpty())
                continue;
            (text == source ? kept : changed).insert(source);
            // The translation itself is legitimate on screen, even where it equals the source of
            // some other message.
            kept.insert(text);
        }
    }
    return changed - kept;
}

QString plain(const QString &text, Qt::TextFormat format)
{
    // Markup is removed so that the text compared is the one a reader sees; automatic format is
    // judged by the same Qt guess that labels use.
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// What a person reads in a window: titles, texts, tool tips, placeholders, tabs, list entries and
// headers of the widgets shown, each with where it stands.
QList<QPair<QString, QString>> readableTexts(QWidget *window)
{
    QList<QPair<QString, QString>> out;
    // Blank texts are dropped, but the others are stored untrimmed, because readText() looks them
    // up whole in the set of catalogue sources.
    const auto add = [&out](QWidget *w, const char *what, const QString &text) {
        if (!text.trimmed().isEmpty())
            out.append({QStringLiteral("%1 %2 (%3)").arg(QString::fromLatin1(w->metaObject()->className()),
                                                        w->objectName(), QString::fromLatin1(what)),
                        text});
    };
    // findChildren() searches the full depth but leaves out the window itself, which has a title
    // and tool tip of its own.
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        // Asks whether the widget would show along with the window, so the pages of a stack that
        // are not current are skipped. lookAtPages() turns to each page for this reason.
        if (w != window && !w->isVisibleTo(window))
            continue;
        // The standard buttons' words are Qt's own catalogue's, which the client does not carry.
        if (qobject_cast<QDialogButtonBox *>(w->parentWidget()) && chinese())
            continue;
        // A child can be a window too, such as a dialog parented to this one; its title is read
        // when it is shown.
        if (w->isWindow())
            add(w, "title", w->windowTitle());
        add(w, "tool tip", w->toolTip());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(w, "text", plain(label->text(), label->textFormat()));
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(w, "text", button->text());
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            add(w, "placeholder", edit->placeholderText());
        else if (auto *text = qobject_cast<QTextEdit *>(w))
            add(w, "text", text->toPlainText() + QLatin1Char('\n') + text->placeholderText());
        else if (auto *text = qobject_cast<QPlainTextEdit *>(w))
            add(w, "text", text->toPlainText() + QLatin1Char('\n') + text->placeholderText());
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            add(w, "title", group->title());
        // From here on the tests are separate instead of an else chain, as a widget may match more
        // than one of them.
        if (auto *bar = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                add(w, "tab", bar->tabText(i));
                add(w, "tab tip", bar->tabToolTip(i));
            }
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                add(w, "entry", combo->itemText(i));
        }
        // A QHeaderView is an item view as well, so it passes through here before its own block
        // below and its model's cells are read again under the header's name. Without a model both
        // blocks are skipped.
        if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            QAbstractItemModel *model = view->model();
            if (!model)
                continue;
            // Takes the first 50 top-level rows, which bounds the time for long lists; rows nested
            // under a tree entry are not visited.
            for (int r = 0; r < qMin(model->rowCount(), 50); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex index = model->index(r, c);
                    add(w, "entry", index.data(Qt::DisplayRole).toString());
                    add(w, "entry tip", index.data(Qt::ToolTipRole).toString());
                }
            }
        }
        if (auto *header = qobject_cast<QHeaderView *>(w)) {
            if (QAbstractItemModel *model = header->model()) {
                // The count comes from the model, not from the header, so the captions of hidden
                // sections are read as well.
                const int n = header->orientation() == Qt::Horizontal ? model->columnCount() : model->rowCount();
                for (int i = 0; i < n; ++i)
                    add(w, "header", model->headerData(i, header->orientation(), Qt::DisplayRole).toString());
            }
        }
    }
    return out;
}

// Labels and header sections shown narrower than their text, without the whole text as tool tip.
QStringList clippedTexts(QWidget *window)
{
    QStringList out;
    // Labels that wrap are left out, since their width does not cut the text, and any tool tip at
    // all exempts a label; its wording is not compared with the text.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty() || !label->toolTip().isEmpty())
            continue;
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            continue;
        const QFontMetrics fm(label->font());
        // The widest line decides, as a label with line breaks is only as wide as its longest
        // line.
        int needed = 0;
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            needed = qMax(needed, fm.horizontalAdvance(line));
        // The margin is taken off on both sides, the indent once. An unset indent is -1 and counts
        // as 0: with 100 px of contents, margin 2 and indent -1 the room is 96 px.
        const int room = label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
        // An ellipsis character in the text means it was shortened before it reached the label, so
        // measuring would find nothing wrong. Otherwise one pixel of excess is tolerated: with 96
        // px of room, 97 passes and 98 is reported.
        if (label->text().contains(QChar(0x2026)) || needed > room + 1)
            out << QStringLiteral("label %1 \"%2\" needs %3 px, has %4").arg(label->objectName(), label->text())
                       .arg(needed)
                       .arg(room);
    }
    out << kvClippedButtons(window);
    for (QTabBar *bar : window->findChildren<QTabBar *>()) {
        // A bar with a style of its own paints (and sizes) its tabs in a font of its own.
        if (!bar->isVisibleTo(window) || bar->style() != QApplication::style())
            continue;
        const QFontMetrics fm(bar->font());
        for (int i = 0; i < bar->count(); ++i) {
            const int room = bar->tabRect(i).width();
            // Asks for 4 px beyond the bare text: a caption 60 px wide needs a tab of 64 px, and
            // one of 63 px is reported unless it has a tool tip.
            if (bar->tabToolTip(i).isEmpty() && fm.horizontalAdvance(bar->tabText(i)) + 4 > room)
                out << QStringLiteral("tab \"%1\" needs %2 px, has %3")
                           .arg(bar->tabText(i))
                           .arg(fm.horizontalAdvance(bar->tabText(i)) + 4)
                           .arg(room);
        }
    }
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        if (!header->isVisibleTo(window) || header->orientation() != Qt::Horizontal || !header->model())
            continue;
        const QFontMetrics fm(header->font());
        for (int i = 0; i < header->count(); ++i) {
            // A hidden section has no width, so its caption would be reported each time.
            if (header->isSectionHidden(i))
                continue;
            const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
            const QString tip = header->model()->headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString();
            // Text and size are both taken by logical index, so a section the user could drag
            // elsewhere is still compared with its own caption.
            if (tip.isEmpty() && fm.horizontalAdvance(text) + 4 > header->sectionSize(i))
                out << QStringLiteral("header section \"%1\" needs %2 px, has %3")
                           .arg(text)
                           .arg(fm.horizontalAdvance(text) + 4)
                           .arg(header->sectionSize(i));
        }
    }
    return out;
}

// Path of a catalogue in the source tree, with language being the suffix of the file name, "en" or
// "zh_CN". It is the .ts source that is read, not the compiled catalogue.
QString catalogue(const char *language)
{
    return QString::fromStdString(orxtest::InSource(
        std::string("src/Jurisline/resources/Language/jurisLine_") + language + ".ts"));
}

} // namespace

// Walks the client's windows from one table: each row of everyWindowReads() runs one method that
// builds a window, passes it to look() and deletes it. The helpers collect what they find in
// m_problems and do not assert, because a QVERIFY inside a helper only returns from that helper;
// so a walk goes on to its end and the row fails once with the full list. The remaining slots
// check the catalogue, fonts and version, and start the Chinese run.
class TstKVWindowWords : public QObject {
    Q_OBJECT

    std::unique_ptr<KVMessageBoxDriver> m_driver;
    // Stands in for the application's directory: it holds the configuration file that
    // initTestCase() writes, and is removed with the test object.
    QTemporaryDir m_app;
    // Sources that must not be seen on screen in this run's language; filled once in
    // initTestCase().
    QSet<QString> m_translated;
    // Findings of the current row, cleared before each walk and asserted empty after it.
    QStringList m_problems;
    // Names of the screenshots that were really saved, listed at the end of the run.
    QStringList m_shots;

    // Checks one text by the rules of the run's language and records each breach with its place. A
    // catalogue source counts only when it is the entire text, so a label that merely contains one
    // is not reported.
    void readText(const QString &where, const QString &text)
    {
        if (chinese()) {
            // Only what the Chinese catalogue translates must not show in English.
            if (m_translated.contains(text))
                m_problems << QStringLiteral("%1: \"%2\" left in English").arg(where, text);
            return;
        }
        if (hasChinese(text))
            m_problems << QStringLiteral("%1: Chinese in \"%2\"").arg(where, text);
        if (m_translated.contains(text))
            m_problems << QStringLiteral("%1: \"%2\" shown untranslated").arg(where, text);
        // Looked through in the English run only. One text can be reported several times here,
        // once for each entry it matches.
        for (const auto &bad : kMisspellings) {
            const QString word = QString::fromUtf8(bad.text);
            if (bad.whole ? text.trimmed() == word : text.contains(word))
                m_problems << QStringLiteral("%1: \"%2\" reads \"%3\"").arg(where, text, word);
        }
    }

    // Reads a shown window and photographs it as words_<locale>_<name>.
    void look(QWidget *window, const QString &name)
    {
        // On the second and later pages of a window it is already showing and is left as it is.
        if (!window->isVisible())
            window->show();
        // A window that is never exposed is recorded, yet still read, so that its texts are not
        // lost from the report.
        if (!QTest::qWaitForWindowExposed(window, kWaitMs))
            m_problems << name + QStringLiteral(": not exposed");
        // Lets pending layout and paint events run first; the widths measured below would
        // otherwise be those from before the layout.
        QCoreApplication::processEvents();
        for (const auto &text : readableTexts(window))
            readText(name + QStringLiteral(": ") + text.first, text.second);
        // Widths are judged in the English run only; the Chinese run checks words alone.
        if (!chinese()) {
            for (const QString &clip : clippedTexts(window))
                m_problems << name + QStringLiteral(": ") + clip;
        }
        // The language is part of the name, so the second run does not write over the pictures of
        // the first.
        const QString shot = QStringLiteral("words_%1_%2").arg(chinese() ? "zh" : "en", name);
        if (kvSaveScreenshot(window, shot))
            m_shots << shot;
    }

    // Every page of a stack or tab widget of the window, each photographed.
    template <typename Pages>
    void lookAtPages(QWidget *window, Pages *pages, const QString &name)
    {
        for (int i = 0; i < pages->count(); ++i) {
            // Must come before look(), which sees only the current page. Page numbers start at 0,
            // as in settings_0.
            pages->setCurrentIndex(i);
            look(window, QStringLiteral("%1_%2").arg(name).arg(i));
        }
    }

    template <typename T>
    T *child(QWidget *w, const char *name)
    {
        // A missing child becomes a problem instead of a crash: the caller gets null, skips that
        // part and still deletes its window, and the row fails at its end.
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            m_problems << QStringLiteral("no %1 in %2").arg(QLatin1String(name), w->objectName());
        return c;
    }

    // The boxes raised since the first-th.
    void readBoxes(int first)
    {
        // The driver's list grows over the whole run, so the caller notes its size before the walk
        // and passes it as first. With 3 boxes on record beforehand, reading starts at index 3,
        // the fourth box.
        const auto records = m_driver->records();
        for (int i = first; i < records.size(); ++i) {
            const auto &box = records.at(i);
            // Button words are left out in Chinese for the same reason as in readableTexts(): they
            // come from Qt's own catalogue.
            for (const QString &text : QStringList{box.title, box.text} + (chinese() ? QStringList() : box.buttons))
                readText(QStringLiteral("box \"%1\"").arg(box.text), text);
        }
    }

    using Walk = void (TstKVWindowWords::*)();
    static const QList<QPair<const char *, Walk>> &windows();

    void mainWindow()
    {
        auto *w = new KVJurislineMainWindow;
        look(w, QStringLiteral("main"));
        delete w;
    }

    void tqWindow()
    {
        auto *w = new KVTQMainWindow;
        // Sized before look() shows it, so the first layout is already the one that is measured
        // and photographed.
        w->resize(1280, 800);
        look(w, QStringLiteral("home_hearings"));
        if (auto *contacts = child<QToolButton>(w, "toolButtonContacts")) {
            // The page is reached through the button a user would press, so its handler is
            // exercised as well.
            contacts->click();
            look(w, QStringLiteral("home_contacts"));
        }
        delete w;
    }

    void meetingWindow(bool watch, const char *name, QSize size = QSize(1400, 860))
    {
        // The join mode belongs to a singleton that all walks share. It is set before the window
        // is built and put back to 0 at the end, so that a watching window does not affect the
        // walks after it.
        KVMeetingCenter::instance()->setJoinMode(watch ? 3 : 0);
        auto *w = new KVMeetingWidget(nullptr, watch);
        w->resize(size);
        look(w, QString::fromLatin1(name));
        // The bottom bar's buttons stand inside the bar, none over another.
        if (auto *bar = child<QWidget>(w, "widgetBottomTool"); bar && bar->isVisibleTo(w)) {
            // First pixel still free, counted from the bar's left edge. A button at 0 with a width
            // of 40 ends at 39 and moves this to 40: the next may begin at 40, while one beginning
            // at 39 is an overlap. In a bar of 400 px the last pixel allowed is 399.
            int right = 0;
            // Relies on the children standing in the bar from left to right in the order they are
            // listed; a button further left than the one before it is reported as overlapping.
            // Layouts and other children fail the cast and are passed over.
            for (QObject *o : bar->children()) {
                auto *button = qobject_cast<QToolButton *>(o);
                if (!button || !button->isVisibleTo(w))
                    continue;
                const QRect g = button->geometry();
                if (g.left() < right || g.right() >= bar->width())
                    m_problems << QStringLiteral("%1: bottom bar button %2 at %3..%4 of a bar %5 px wide")
                                      .arg(QLatin1String(name), button->objectName())
                                      .arg(g.left())
                                      .arg(g.right())
                                      .arg(bar->width());
                right = qMax(right, g.right() + 1);
            }
        }
        delete w;
        KVMeetingCenter::instance()->setJoinMode(0);
    }
    void meetingJoin() { meetingWindow(false, "meeting_join"); }
    void meetingWatch() { meetingWindow(true, "meeting_watch"); }
    // The court's windows as the walks size them, its side panel 300 px wide.
    void meetingAtWalkSizes()
    {
        KVMeetingCenter::instance()->setMeetingWindowInfo(QJsonObject{
            {"menu", QJsonArray()},
            {"style", QJsonObject{{"width", 0}, {"height", 0},
                                  {"rightWin", QJsonObject{{"show", 1}, {"sub", 0}, {"width", 300}, {"height", 0},
                                                           {"url", ""}}}}}});
        meetingWindow(false, "meeting_join_940", QSize(940, 700));
        meetingWindow(false, "meeting_join_1280", QSize(1280, 800));
        // The window settings live in the shared meeting centre too, so the width of 300 is
        // replaced by 0 before another walk builds a meeting window.
        KVMeetingCenter::instance()->setMeetingWindowInfo(QJsonObject{
            {"style", QJsonObject{{"rightWin", QJsonObject{{"show", 1}, {"sub", 0}, {"width", 0}}}}}});
    }

    void settings()
    {
        auto *w = new KVSysConfigDlg;
        if (auto *tabs = child<QTabWidget>(w, "tabWidget"))
            lookAtPages(w, tabs, QStringLiteral("settings"));
        delete w;
    }

    void deviceCheck()
    {
        auto *w = new KVMeetingCheck(nullptr, true);
        // The steps are turned by index and not by going through the check itself, so every page
        // is seen whatever the devices would answer.
        if (auto *pages = child<QStackedWidget>(w, "stackedWidget"))
            lookAtPages(w, pages, QStringLiteral("check"));
        delete w;
    }

    void playback()
    {
        auto *w = new KVPlaybackWidget;
        w->resize(1280, 760);
        look(w, QStringLiteral("playback"));
        delete w;
    }

    void downloads()
    {
        auto *w = new KVDownloader;
        look(w, QStringLiteral("downloads"));
        delete w;
        auto *update = new KVDownloaderWidget;
        look(update, QStringLiteral("update_download"));
        delete update;
    }

    void meetingList()
    {
        auto *w = new KVMeetingInfoWidget;
        w->resize(1000, 700);
        look(w, QStringLiteral("meeting_list"));
        delete w;
        auto *join = new KVJoinMeetingWidget;
        look(join, QStringLiteral("form_join"));
        delete join;
        auto *create = new KVCreateMeetingWidget;
        look(create, QStringLiteral("form_create"));
        delete create;
        auto *book = new KVAppointMeetingWidget;
        look(book, QStringLiteral("form_schedule"));
        delete book;
    }

    void directory()
    {
        auto *search = new KVSearchWidget;
        search->resize(420, 560);
        look(search, QStringLiteral("search"));
        delete search;
        auto *book = new KVContactBookWidget;
        book->resize(1000, 700);
        look(book, QStringLiteral("contact_book"));
        delete book;
    }

    void contactPicker()
    {
        auto *w = new KVContactManagerWidget;
        // Searched directly and not through child(), because a picker without tabs is no problem
        // here: it is then read as a single page.
        if (auto *tabs = w->findChild<QTabWidget *>())
            lookAtPages(w, tabs, QStringLiteral("contact_picker"));
        else
            look(w, QStringLiteral("contact_picker"));
        delete w;
    }

    void calls()
    {
        auto *voice = new KVVoiceCallWidget;
        look(voice, QStringLiteral("call_voice"));
        delete voice;
        auto *video = new KVVideoCallWidget;
        look(video, QStringLiteral("call_video"));
        delete video;
    }

    void messageBoxes()
    {
        // Indexed by the message type itself, so the order must follow the enumeration from Tip,
        // as 0, to Question, as 4. A type added in between needs a name at the same place.
        const char *const names[] = {"tip", "information", "warning", "error", "question"};
        for (int type = KVMessageBox::Tip; type <= KVMessageBox::Question; ++type) {
            auto *box = new KVMessageBox;
            box->setMessageType(type);
            // The source text holds "Whether to", which is in kMisspellings. In English the box
            // passes only if the catalogue really replaces it, so this also proves that the
            // translation was loaded.
            box->setText(QCoreApplication::translate("KVMeetingWidget", "Whether to quit from the watch meeting?"));
            box->setStandardButtons(type == KVMessageBox::Question ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel
                                                                   : QDialogButtonBox::Ok);
            look(box, QStringLiteral("box_%1").arg(QLatin1String(names[type])));
            delete box;
        }
    }

    void notices()
    {
        const QByteArray invite =
            R"({"nMsgSessionID":7,"strInviteUserDomainCode":"ID","strInviteUserTokenID":"tok-inv",)"
            R"("strInviteUserName":"Judge Wang","strMeetingDomainCode":"MD","nMeetingID":4,)"
            R"("nMeetingStatus":1,"strTrunkPara":"SVC-4","nVoiceIntercom":1})";
        auto *meeting = new KVNoticeWidget(KVMeetingInviteNotify(invite));
        look(meeting, QStringLiteral("notice_invitation"));
        delete meeting;
        // The voice call comes first, then the video call; the flag also goes into the identifier,
        // giving 4 and 3, so that the two calls differ.
        for (const int voice : {1, 0}) {
            KVTalkBackInfo call;
            call.nTalkbackID = 3 + voice;
            call.strTalkbackDomainCode = QStringLiteral("TD");
            call.strFromUserName = QStringLiteral("Clerk Li");
            call.nVoiceIntercom = voice;
            auto *notice = new KVNoticeWidget(call);
            look(notice, voice ? QStringLiteral("notice_voice_call") : QStringLiteral("notice_video_call"));
            delete notice;
        }
        auto *chat = new KVNotificationWidget;
        look(chat, QStringLiteral("notice_chat"));
        delete chat;
    }

    void login()
    {
        auto *w = new KVLoginDialog;
        look(w, QStringLiteral("login"));
        delete w;
    }

private slots:
    void initTestCase()
    {
        // Another locale would match neither catalogue, and its results would mean nothing, so the
        // run stops here.
        QVERIFY2(chinese() || QLocale::system().name() == QLatin1String("en_US"),
                 qPrintable(QLocale::system().name()));
        // Needs the locale checked above; each run reads the catalogue of its own language only.
        m_translated = translatedSources(catalogue(chinese() ? "zh_CN" : "en"));
        QVERIFY(!m_translated.isEmpty());
        kvSetApplicationFont();
        kvSetIntervalScale(0.01);
        installSdkCallback();
        QVERIFY(KVLocalDatabase::createCommonDatabase());
        // No start page: the main window makes no web view.
        QVERIFY(QDir().mkpath(m_app.filePath(QStringLiteral("local/config"))));
        QFile ini(m_app.filePath(QStringLiteral("local/config/KVConfig.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Web]\nLocalStaticPage=\n[Normal]\nWindowSizeState=0\n");
        // Closing writes out the buffered text; the configuration is read from the same file on
        // the next line.
        ini.close();
        KVLocalConfig::instance()->read(m_app.path());
        KVMineInfo *mine = KVMineInfo::instance();
        mine->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        mine->userInfo().strUserName = QStringLiteral("Clerk");
        // Nothing listens there: requests fail at once and stay on this machine.
        mine->strQelIP = QStringLiteral("127.0.0.1");
        mine->nQelPort = 9;
        // Made before the first window is built, so that boxes raised while a window is being
        // constructed are recorded too.
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    void everyWindowReads_data()
    {
        // Rows carry the place in windows() because a test column needs a type known to Qt's
        // meta-type system, which an int is and a pointer to a member function is not without
        // being declared.
        QTest::addColumn<int>("index");
        for (int i = 0; i < windows().size(); ++i)
            QTest::newRow(windows().at(i).first) << i;
    }
    void everyWindowReads()
    {
        QFETCH(int, index);
        m_problems.clear();
        QElapsedTimer clock;
        clock.start();
        // Marks where this row's boxes begin in the driver's running list.
        const int boxes = m_driver->records().size();
        (this->*windows().at(index).second)();
        // Objects released with deleteLater() are destroyed now, within the row that made them,
        // instead of lingering while the next window is read. This runs before readBoxes(), so a
        // box raised by their destruction still counts for this row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        readBoxes(boxes);
        // The same text in the same place is often met more than once, for example on each page of
        // a dialog; one line for it is enough.
        m_problems.removeDuplicates();
        qInfo("%s: %lld ms", windows().at(index).first, static_cast<long long>(clock.elapsed()));
        QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
    }

    void englishCatalogueIsFinished()
    {
        if (chinese())
            QSKIP("the English run checks the catalogue");
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("jurisLine_en.ts"));
        // The script is handed this copy, so the messages it adds or marks do not end up in the
        // catalogue of the source tree.
        QVERIFY(QFile::copy(catalogue("en"), copy));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lupdate.start(QStringLiteral("bash"),
                      {QString::fromStdString(orxtest::InSource("scripts/update_translations.sh")), copy});
        // Also false when bash could not be started, so the exit code below is that of a finished
        // script.
        QVERIFY(lupdate.waitForFinished(60000));
        QCOMPARE(lupdate.exitCode(), 0);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context, source;
        QStringList unfinished;
        int messages = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("name")) {
                // A context names itself before its messages, so this holds for all that follow
                // until the next name and makes the report easier to trace.
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                ++messages;
                const bool open = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                // An empty translation counts as unfinished even without the mark, since the
                // source text would be shown in its place.
                if (open || xml.readElementText().isEmpty())
                    unfinished << context + QStringLiteral(": ") + source;
            }
        }
        // The loop ends on a parse error as it does at the end of the file, and readElementText()
        // raises one on nested elements. Without this check a catalogue read only half way could
        // pass.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // An empty or nearly empty catalogue would have nothing unfinished and pass the next
        // check; the floor on the count rules that out.
        QVERIFY(messages > 600);
        QVERIFY2(unfinished.isEmpty(), qPrintable(unfinished.join(QLatin1Char('\n'))));
    }

    // The forms' Windows fonts are drawn in the desktop's sans font, or in WenQuanYi Micro Hei
    // where its font configuration names itself for the Chinese one; never in a serif.
    void windowsFontsStandForTheDesktopSans()
    {
        // QFontInfo names the family really used for drawing, whereas QFont only repeats the one
        // asked for. The system font is resolved in the same way, so that both sides of the
        // comparison are real families.
        const QString sans = QFontInfo(QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family())).family();
        const QStringList allowed = {sans, QStringLiteral("WenQuanYi Micro Hei")};
        for (const char *name : {"\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91", "Microsoft YaHei",
                                 "Microsoft YaHei UI", "SimSun", "Tahoma"}) {
            const QString family = QFontInfo(QFont(QString::fromUtf8(name))).family();
            QVERIFY2(allowed.contains(family), qPrintable(QStringLiteral("%1 -> %2").arg(QString::fromUtf8(name), family)));
        }
        // The application's own font, set up in initTestCase(), has to meet the same rule as the
        // fonts named in the forms.
        QVERIFY(allowed.contains(QFontInfo(QApplication::font()).family()));
    }

    void versionPageShowsTheBuild()
    {
        // The expected version and commit come from the environment the test is started with; if
        // either is absent the test fails instead of being skipped.
        const QString built = qEnvironmentVariable("JURISLINE_EXPECT_VERSION");
        QVERIFY(!built.isEmpty());
        // What start-up took from the bundle.
        QCOMPARE(QCoreApplication::applicationVersion(), built);
        QVERIFY(!qEnvironmentVariable("JURISLINE_EXPECT_COMMIT").isEmpty());
        QVERIFY(built.contains(qEnvironmentVariable("JURISLINE_EXPECT_COMMIT")));
        auto *w = new KVSysConfigDlg;
        auto *label = child<QLabel>(w, "labelCurrentVersionValue");
        QVERIFY(label);
        // Only the beginning has to match, as the label goes on after the version.
        QVERIFY2(label->text().startsWith(built), qPrintable(label->text()));
        QVERIFY2(label->text().contains(QDate::currentDate().toString(QStringLiteral("yyyy"))), qPrintable(label->text()));
        delete w;
        // The update check reads the dotted version first: a later release is newer, the same
        // release or an earlier one is not.
        const QStringList release = built.section(QLatin1Char(' '), 0, 0).split(QLatin1Char('.'));
        // The loop below raises places 0 to 2, so exactly three parts are needed. A version such
        // as "2.4.1 abc" is first cut at the blank and then gives 2, 4 and 1.
        QCOMPARE(release.size(), 3);
        // Raises one place and leaves the lower ones as they are: from 2.4.1, place 1 gives 2.5.1
        // and place 0 gives 3.4.1.
        const auto bumped = [&release](int place) {
            QStringList parts = release;
            parts[place] = QString::number(parts[place].toInt() + 1);
            return parts.join(QLatin1Char('.'));
        };
        const QString setup = QStringLiteral("http://127.0.0.1/setup.exe");
        for (int place = 0; place < 3; ++place)
            QVERIFY2(kvUpdateOffered(built, bumped(place), setup), qPrintable(bumped(place)));
        QVERIFY(!kvUpdateOffered(built, release.join(QLatin1Char('.')), setup));
        // Holds while the build's release is above 0.9.9. Against 1.0.0 it shows that the first
        // place decides, although the two lower places of 0.9.9 are greater.
        QVERIFY(!kvUpdateOffered(built, QStringLiteral("0.9.9"), setup));
    }

    // The same walk on a Chinese desktop, in a second run of this program on the same display.
    void chineseDesktopReadsChinese()
    {
        // Keeps the Chinese run from starting yet another one when it is started with all its
        // tests.
        if (chinese())
            QSKIP("this is the Chinese run");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        // LC_ALL overrides the other locale variables, so a value inherited from the desktop would
        // win over LANG if only that were changed.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        // Naming the slot limits the second run to the window walk; initTestCase() and
        // cleanupTestCase() still run around it, so it loads its own catalogue and configuration.
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("everyWindowReads")});
        // The limit covers the walk through all windows together, not each one.
        QVERIFY(run.waitForFinished(60000));
        // Checked before the exit code, which has no meaning after a crash. The code itself is 0
        // only if no row failed.
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }

    void cleanupTestCase()
    {
        qInfo("screenshots: %s", qPrintable(m_shots.join(QLatin1Char(' '))));
    }
};

const QList<QPair<const char *, TstKVWindowWords::Walk>> &TstKVWindowWords::windows()
{
    // The one list of walks, built at the first call and unchanged afterwards, so that an index
    // handed out by everyWindowReads_data() still points to the same walk in everyWindowReads(). A
    // new window is covered by writing its method and adding a row here.
    static const QList<QPair<const char *, Walk>> table = {
        {"main window", &TstKVWindowWords::mainWindow},
        {"home window", &TstKVWindowWords::tqWindow},
        {"meeting window, joined", &TstKVWindowWords::meetingJoin},
        {"meeting window, watching", &TstKVWindowWords::meetingWatch},
        {"meeting window at the walks' sizes", &TstKVWindowWords::meetingAtWalkSizes},
        {"settings, every page", &TstKVWindowWords::settings},
        {"device check, every step", &TstKVWindowWords::deviceCheck},
        {"playback", &TstKVWindowWords::playback},
        {"downloads", &TstKVWindowWords::downloads},
        {"meeting list and forms", &TstKVWindowWords::meetingList},
        {"directory search and book", &TstKVWindowWords::directory},
        {"contact picker", &TstKVWindowWords::contactPicker},
        {"call windows", &TstKVWindowWords::calls},
        {"message boxes", &TstKVWindowWords::messageBoxes},
        {"notices", &TstKVWindowWords::notices},
        {"login", &TstKVWindowWords::login},
    };
    return table;
}

int main(int argc, char **argv)
{
    // Each walk closes the only window open at the time, which by default would ask the
    // application to quit in the middle of the run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QtSingleApplication app(argc, argv);
    // Created after the application and so destroyed before it; the message box driver it owns is
    // gone while the application still exists.
    TstKVWindowWords test;
    // The arguments are passed on so that single slots can be chosen by name, as
    // chineseDesktopReadsChinese() does; the result becomes the exit code that it checks.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kvwindowwords.moc"
