// The participant list and panel on a private Xvfb with openbox, over the real meeting centre and
// the fake SDK: the row order of scripted participant changes (keynote speaker, initiator,
// sequence, the logged-in user, the invited section and its separator, search words), the
// search, the raised hand (blinking, the question answered through the message-box driver, the
// speak request), the delegate's hit areas on a real list view, row heights and the calling band,
// the panel hiding when its watched window is activated, and a screenshot of the panel with
// eight participants. QAbstractItemModelTester watches the model wherever it changes.
#define QTEST_QPA_MOUSE_HANDLING
#include "Jurisline/KVIntervals.h"
#include "Jurisline/Model/KVDispatchCenter.h"
#include "Jurisline/Model/KVMeetingCenter.h"
#include "Jurisline/Model/KVMineInfo.h"
#include "Jurisline/UI/meeting/KVMeetingCurrentUserWidget.h"
#include "Jurisline/UI/widgets/KVMessageBox.h"
#include "tests/Jurisline/support/kvmessagebox_driver.h"
#include "tests/Jurisline/support/kvplayer_sdk_fake.h"
#include "tests/Jurisline/support/kvtest_support.h"
#include "ui_KVMeetingCurrentUserWidget.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The upper limit of a wait, not its length: the polling waits return as soon as their condition
// holds, so a large value slows down only a failing run.
constexpr int kWaitMs = 10000;
constexpr int kKeynote = KVMeetingUserItemModel::KeynoteSpeakerFlag;
constexpr int kInitiator = KVMeetingUserItemModel::InitiatorFlag;
constexpr int kMainUser = KVMeetingUserItemModel::MainUserFlag;

// One centre serves the whole run. What a test leaves in its meeting lists would be seen by the
// next one, which is why init() goes through meeting().
KVMeetingCenter *centre() { return KVMeetingCenter::instance(); }

// A participant of domain D1 with token "tok-<id>"; named by its id unless a name is given.
KVMeetingUserInfo person(const QString &id, int joinStatus, int sequence, int flags = 0,
                         const QString &name = QString(), int device = 2)
{
    KVMeetingUserInfo who;
    who.strUserDomainCode = QStringLiteral("D1");
    who.strUserID = id;
    who.strUserTokenID = QStringLiteral("tok-") + id;
    // The fallback to the id lets scripted steps be compared with rows(), which reads display
    // names.
    who.strUserName = name.isEmpty() ? id : name;
    who.nJoinStatus = joinStatus;
    who.nSequence = sequence;
    who.nRoleFlags = flags;
    who.nDevType = device;
    // Everybody starts muted. The raised-hand test relies on it when it later announces the same
    // person with nMuteStatus 0.
    who.nMuteStatus = 1;
    who.nMicStatus = 1;
    return who;
}

// "id status sequence [flags]": status j (in the meeting), i (invited), c (being called); flags
// any of K (keynote speaker), H (initiator), O (main user), or a number.
KVMeetingUserInfo step(const QString &text)
{
    // value() gives an empty string for a word that is not there, so a step without a fourth word
    // ends up with flags 0.
    const QStringList words = text.split(QLatin1Char(' '));
    const QString status = words.value(1);
    int flags = 0;
    const QString marks = words.value(3);
    // A number is taken as the whole flag word, so a test can use a value that none of the letters
    // produces; toInt with base 16 accepts the 0x prefix.
    if (marks.startsWith(QLatin1String("0x")))
        flags = marks.toInt(nullptr, 16);
    else
        flags = (marks.contains('K') ? kKeynote : 0) | (marks.contains('H') ? kInitiator : 0) |
                (marks.contains('O') ? kMainUser : 0);
    // j becomes join status 2 and c becomes 4; any other letter falls through to 1, invited. "c j
    // 3 K" thus gives user c, status 2, sequence 3, with the keynote flag.
    return person(words.value(0), status == "j" ? 2 : status == "c" ? 4 : 1, words.value(2).toInt(), flags);
}

// Reads the display role of each row from top to bottom. The separator is a row like the others
// here and shows up as "Unjoin user(n)".
QStringList rows(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data().toString();
    return out;
}

// Gives the first row with that display name, or -1 when there is none.
int rowOf(const QAbstractItemModel &model, const QString &name)
{
    return rows(model).indexOf(name);
}

// A picture as the row's icon place shows it, over black.
QImage iconOnBlack(const QString &path)
{
    // Same size, pixel format and black ground as the cut-out of paintedIcon(), because the tests
    // compare the two images with ==.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPixmap picture(path);
    // Only larger pictures are scaled, keeping their proportions; a smaller one is drawn at its
    // own size in the top left corner.
    if (picture.width() > 16 || picture.height() > 16)
        picture = picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, picture);
    return image;
}

// A row as the delegate paints it over black, cut to its icon place.
QImage paintedIcon(const KVMeetingUserItemDelegate &delegate, const QModelIndex &index)
{
    QImage image(240, 46, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 240, 46);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    // Painting is finished before the image is read.
    painter.end();
    // The icon place is 16 by 16 pixels, 16 from the left and centred in the 46 pixel row: (46 -
    // 16) / 2 = 15.
    return image.copy(16, 15, 16, 16);
}

// Feeds the centre the datagram of a raised hand, as if it came from the SDK. The notice has to
// name the meeting D1/4401 that meeting() sets up.
void raiseHand(const QString &id)
{
    const QJsonObject notice{{"strMeetingDomainCode", "D1"}, {"nMeetingID", 4401}, {"strUserDomainCode", "D1"},
                             {"strUserID", id}};
    // The direct connection runs the receiver inside this call. When the notice opens a question,
    // raiseHand() returns only after the box has closed, so the tests can check the outcome on the
    // next line. The slot is looked up by name at run time: a changed name or argument list still
    // compiles and shows only as a Qt warning.
    QMetaObject::invokeMethod(centre(), "receiveSdkDatagram", Qt::DirectConnection, Q_ARG(int, 54497), Q_ARG(int, 1),
                              Q_ARG(QByteArray, QJsonDocument(notice).toJson(QJsonDocument::Compact)));
}

// Lists the recorded SetMeetingSpeak calls, each without its first argument: section() from field
// 1 keeps what follows the first comma, for example "D1,4401,1,1,[D1/p7]".
QStringList speakRequests()
{
    QStringList out;
    for (const kvfake::Call &call : kvfake::CallsNamed("SetMeetingSpeak"))
        out << QString::fromStdString(call.args).section(QLatin1Char(','), 1);
    return out;
}

// Finds a button by its exact text among the visible ones and gives nullptr if none matches. The
// callers click the result directly, so the text must be one the box really shows.
QPushButton *buttonNamed(QDialog *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

// QtTest runs the private slots: initTestCase() once, then init() and cleanup() around each test
// and each row of its data, and cleanupTestCase() at the end. The window manager and the
// message-box driver live for the whole run, while the centre, the login and the fake SDK are set
// afresh in init().
class TstKVMeetingCurrentUserWidget : public QObject {
    Q_OBJECT
    QProcess m_wm;
    // Created in initTestCase() and released in cleanupTestCase(), so that it exists only while
    // the application object does.
    std::unique_ptr<KVMessageBoxDriver> m_driver;

    // The logged-in user "me" of D1 in meeting D1/4401; a manager when the meeting's main user.
    static void meeting(bool manager, const QString &speaker = QString())
    {
        // A reference into the centre: the assignments below change the live meeting, and no
        // signal is sent for them here. Call this before building a model or panel that should see
        // it.
        KVMeetingInfo &info = centre()->meetingInfo();
        info.clear();
        info.strDomainCode = QStringLiteral("D1");
        info.strMeetingID = QStringLiteral("4401");
        info.strMainUserDomainCode = QStringLiteral("D1");
        // "me" is the user init() logs in, so this choice alone decides whether the logged-in user
        // is the main user; "chair" is nobody in the lists.
        info.strMainUserID = manager ? QStringLiteral("me") : QStringLiteral("chair");
        info.strKeynoteSpeakerDomainCode = QStringLiteral("D1");
        info.strKeynoteSpeakerUserID = speaker;
        // Users being called are cleared by a call of their own, in addition to info.clear().
        centre()->clearCallingUsers();
    }

    // Listed in the centre and announced, as the centre's status walk does.
    static void join(const QList<KVMeetingUserInfo> &people)
    {
        for (const KVMeetingUserInfo &who : people) {
            // Only status 2 counts as joined; invited (1) and called (4) people share the other
            // list.
            if (who.nJoinStatus == 2)
                centre()->meetingInfo().lstJoinUser.append(who);
            else
                centre()->meetingInfo().lstUnjoinUser.append(who);
            // Sent after the append, so a listener that looks the person up in the centre finds
            // them. A model built only after join() misses the signal and has to take its rows
            // from the centre's lists.
            emit centre()->meetingUserInfoChanged(who);
        }
    }

private slots:
    void initTestCase()
    {
        // Has to come before the tests that follow, which play SDK messages into the centre.
        installSdkCallback();
        // The centre's echo of every SDK message.
        QLoggingCategory::setFilterRules(QStringLiteral("jurisline.sdk.debug=false"));
        // Maximizing and activating windows are requests to a window manager, and a bare Xvfb has
        // none to carry them out.
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_wm.waitForStarted(kWaitMs), "openbox did not start");
        QWidget probe;
        // A started process does not yet manage windows. Only when a maximized window really fills
        // the available area is openbox known to be answering.
        probe.showMaximized();
        QTRY_COMPARE_WITH_TIMEOUT(probe.frameGeometry().size(), probe.screen()->availableGeometry().size(), kWaitMs);
        m_driver = std::make_unique<KVMessageBoxDriver>();
    }

    // Runs before each data row too, so no row sees the meeting, recorded calls or box records of
    // the one before.
    void init()
    {
        // A blink every 25 ms, a question that times out after 500 ms.
        kvSetIntervalScale(0.05);
        // The tests compare the complete list of speak requests, so calls recorded earlier have to
        // be gone.
        kvfake::Reset();
        m_driver->clear();
        KVMineInfo::instance()->clear();
        // The id and domain must agree with those in meeting() and person(), as "me" is recognised
        // by them; the display name is "Me", with a capital.
        KVMineInfo::instance()->setLoginUser(QStringLiteral("me"), QStringLiteral("Me"), QStringLiteral("D1"));
        // The default is a manager without a keynote speaker. Tests that need something else call
        // meeting() again before they create their model.
        meeting(true);
    }

    void cleanup()
    {
        // Checked after each test, so a box nobody answered, or a scripted answer that no box
        // took, fails the test that caused it and not a later one.
        QCOMPARE(m_driver->unanswered(), 0);
        QCOMPARE(m_driver->failures(), QStringList());
        QCOMPARE(m_driver->pendingAnswers(), 0);
    }

    void cleanupTestCase()
    {
        // The driver goes before the window manager is stopped, and openbox is killed if it does
        // not end on request in time.
        m_driver.reset();
        m_wm.terminate();
        if (!m_wm.waitForFinished(kWaitMs))
            m_wm.kill();
    }

    // ---- the row order ----

    void rowOrder_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("speaker");
        // Each step is one change announced by the centre, applied in order; the expected list is
        // compared only after the last of them.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // The speaker arrives last and with the largest sequence, yet takes row 0.
        QTest::newRow("keynote speaker first") << "" << "" << QStringList{"a j 1", "b j 2", "k j 3 K"}
                                               << QStringList{"k", "a", "b"};
        // With two rows present the initiator takes row 1: above b, although b's sequence 2 is
        // smaller than 3, but below a.
        QTest::newRow("initiator second") << "" << "" << QStringList{"a j 1", "b j 2", "h j 3 H"}
                                          << QStringList{"a", "h", "b"};
        // With a single other row the flag words decide: a has 0, so the initiator goes above it.
        // Compare the case before, where the first row also has 0 but keeps its place.
        QTest::newRow("initiator before a smaller flag word") << "" << "" << QStringList{"a j 1", "h j 2 H"}
                                                              << QStringList{"h", "a"};
        // The counterpart: a's flag word 0x100 keeps it above the initiator.
        QTest::newRow("initiator after a greater flag word") << "" << "" << QStringList{"a j 1 0x100", "h j 2 H"}
                                                             << QStringList{"a", "h"};
        QTest::newRow("initiator alone") << "" << "" << QStringList{"h j 2 H"} << QStringList{"h"};
        // b with sequence 2 goes directly below a (1), the nearest smaller one, and so above c (3)
        // and d (4), which arrived earlier.
        QTest::newRow("below the nearest smaller sequence")
            << "" << "" << QStringList{"a j 1", "c j 3", "d j 4", "b j 2"} << QStringList{"a", "b", "c", "d"};
        // Sequence 1 is below both 5 and 7, so there is no row to go under. The newcomer stays at
        // the end and does not move to the top.
        QTest::newRow("no smaller sequence stays last") << "" << "" << QStringList{"b j 5", "c j 7", "a j 1"}
                                                        << QStringList{"b", "c", "a"};
        // The second step for c changes its sequence from 6 to 2 and moves the existing row below
        // a (1); it must not add another.
        QTest::newRow("up when its sequence falls")
            << "" << "" << QStringList{"a j 1", "b j 5", "c j 6", "c j 2"} << QStringList{"a", "c", "b"};
        // a goes from 1 to 4, and the nearest smaller sequence is now c's 3.
        QTest::newRow("down when its sequence grows")
            << "" << "" << QStringList{"a j 1", "b j 2", "c j 3", "a j 4"} << QStringList{"b", "c", "a"};
        // A change of role alone moves a row: c becomes keynote speaker and takes row 0, giving c,
        // a, b; then b becomes initiator and takes row 1, giving c, b, a.
        QTest::newRow("with its role")
            << "" << "" << QStringList{"a j 1", "b j 2", "c j 3", "c j 3 K", "b j 2 H"} << QStringList{"c", "b", "a"};
        // Sequence 9 would put "me" at the end; the logged-in user keeps row 1 regardless, and b
        // goes below.
        QTest::newRow("the logged-in user second") << "" << "" << QStringList{"me j 9", "a j 1", "b j 2"}
                                                   << QStringList{"a", "me", "b"};
        // The meeting names "me" as speaker and the step carries the flag as well; the speaker's
        // place then wins over the second row.
        QTest::newRow("the logged-in user as keynote speaker first")
            << "" << "me" << QStringList{"me j 9 K", "a j 1", "b j 2"} << QStringList{"me", "a", "b"};
        QTest::newRow("the logged-in user alone") << "" << "" << QStringList{"me j 9"} << QStringList{"me"};
        // Somebody being called belongs to the invited section too, so x and y together make the
        // count 2.
        QTest::newRow("the separator with the first invited")
            << "" << "" << QStringList{"a j 1", "x i 0", "y c 0"} << QStringList{"a", "Unjoin user(2)", "x", "y"};
        // x and y join one after the other. When y leaves the section it is empty, and the
        // separator row has to be removed with it.
        QTest::newRow("the separator leaves with the last invited")
            << "" << "" << QStringList{"a j 1", "x i 0", "y i 0", "x j 2", "y j 3"} << QStringList{"a", "x", "y"};
        // Sequences do not sort this section: y with 9 stays between z and x, which both have 0.
        // With nobody in the meeting the separator is row 0.
        QTest::newRow("the invited in arrival order")
            << "" << "" << QStringList{"z i 0", "y i 9", "x c 0"} << QStringList{"Unjoin user(3)", "z", "y", "x"};
        // The same person moves from one section to the other, so b must appear once, below a
        // separator that did not exist before.
        QTest::newRow("one who left is invited again")
            << "" << "" << QStringList{"a j 1", "b j 2", "b i 2"} << QStringList{"a", "Unjoin user(1)", "b"};
        // Neither "a" nor "tok-a" contains "b", so a stays out as keynote speaker and as invited.
        // No separator appears for an invited person who is filtered out.
        QTest::newRow("outside the search words") << "b" << "" << QStringList{"b j 2", "a j 1 K", "a i 1"}
                                                  << QStringList{"b"};
    }
    void rowOrder()
    {
        QFETCH(QString, words);
        QFETCH(QString, speaker);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        meeting(true, speaker);
        // These steps never enter the centre's lists, so the rows can come only from the signals.
        KVMeetingUserItemModel model;
        // In QtTest mode a broken model rule, such as a row inserted without its notice, fails the
        // running test at once.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setFilterWords(words);
        // Attached after the words are set, so a reset caused by the filter itself is not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        for (const QString &text : steps)
            emit centre()->meetingUserInfoChanged(step(text));
        QCOMPARE(rows(model), expected);
        // Changes must arrive as inserted, moved, removed or changed rows. A reset would make an
        // attached view drop its selection and current row.
        QCOMPARE(resets.count(), 0);
    }

    // The separator is the only row that cannot be chosen, and it counts the invited.
    void theSeparatorRow()
    {
        KVMeetingUserItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const QString &text : {"a j 1", "x i 0"})
            emit centre()->meetingUserInfoChanged(step(text));
        // Created after the first two steps, so it sees only what y's arrival changes. The rows
        // are then a, the separator, x, y.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        emit centre()->meetingUserInfoChanged(step("y i 0"));
        const QModelIndex separator = model.index(1, 0);
        QCOMPARE(separator.data().toString(), QStringLiteral("Unjoin user(2)"));
        // Under Qt::UserRole the separator gives its text, whereas a participant's row gives a
        // KVMeetingUserInfo. Code that reads this role has to tell the two apart.
        QCOMPARE(separator.data(Qt::UserRole).toString(), QStringLiteral("Unjoin user(2)"));
        QCOMPARE(separator.data(KVMeetingUserItemModel::HandShownRole).toBool(), false);
        QCOMPARE(model.flags(separator), Qt::NoItemFlags);
        QVERIFY(model.flags(model.index(2, 0)) & Qt::ItemIsSelectable);
        // The one change is the count going from 1 to 2; y itself is announced as an inserted row,
        // not as changed data.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), separator);
        QCOMPARE(model.index(3, 0).data(Qt::UserRole).value<KVMeetingUserInfo>().strUserID, QStringLiteral("y"));
        // Row 4 is past the end, so the index is invalid and its data an empty QVariant.
        QVERIFY(!model.index(4, 0).data(Qt::UserRole).isValid());
    }

    // ---- the search ----

    void searchWordsAreCaseSensitive()
    {
        // Joined before the model exists, so what is found below comes from the centre's lists.
        join({person("u1", 2, 1, 0, "ALICE"), person("u2", 2, 2, 0, "Bob"), person("u3", 1, 0, 0, "CAROL")});
        KVMeetingUserItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Name, id and token are searched: "ALI" is part of a name, "tok-u2" of a token, and "u3"
        // of both id and token. "alice" finds nothing, and the separator counts only invited
        // people who match. The searches run on one model, so each starts from the result of the
        // one before, and the empty words must bring everybody back.
        const QList<QPair<QString, QStringList>> searches = {
            {"ALI", {"ALICE"}},
            {"alice", {}},
            {"tok-u2", {"Bob"}},
            {"u3", {"Unjoin user(1)", "CAROL"}},
            {"", {"ALICE", "Bob", "Unjoin user(1)", "CAROL"}},
        };
        for (const auto &search : searches) {
            model.setFilterWords(search.first);
            QCOMPARE(rows(model), search.second);
        }
    }

    void thePanelFiltersOnEveryKeystroke()
    {
        join({person("u1", 2, 1, 0, "ALICE"), person("u2", 2, 2, 0, "Bob"), person("u3", 1, 0, 0, "CAROL")});
        KVMeetingCurrentUserWidget panel;
        QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QLineEdit *search = panel.form()->searchEdit;
        // Text set by code has to filter as well as typed text, so the panel must follow a signal
        // like textChanged; textEdited is not sent for setText() or clear().
        search->setText(QStringLiteral("x"));
        QCOMPARE(rows(*panel.model()), QStringList());
        search->clear();
        QCOMPARE(rows(*panel.model()), QStringList({"ALICE", "Bob", "Unjoin user(1)", "CAROL"}));
        // A capital A is in ALICE and CAROL but not in Bob; the next letter makes it "AL", which
        // leaves ALICE. Two backspaces then empty the field again.
        QTest::keyClicks(search, QStringLiteral("A"));
        QCOMPARE(rows(*panel.model()), QStringList({"ALICE", "Unjoin user(1)", "CAROL"}));
        QTest::keyClicks(search, QStringLiteral("L"));
        QCOMPARE(rows(*panel.model()), QStringList({"ALICE"}));
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(rows(*panel.model()), QStringList({"ALICE", "Bob", "Unjoin user(1)", "CAROL"}));
    }

    // ---- the raised hand ----

    void aRaisedHandAsksTheManager_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("speaks");
        QTest::newRow("Agree") << "Agree" << true;
        QTest::newRow("No Agree") << "No Agree" << false;
        // The empty answer presses no button, so the question ends by its timeout, and that must
        // count as a refusal.
        QTest::newRow("no answer") << "" << false;
        // "muted" is no button but a cue for the script: somebody else unmutes the user while the
        // question is open.
        QTest::newRow("unmuted elsewhere, then No Agree") << "muted" << false;
    }
    void aRaisedHandAsksTheManager()
    {
        QFETCH(QString, answer);
        QFETCH(bool, speaks);
        // Created before join(), so the rows are built from the announced changes.
        KVMeetingUserItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        join({person("me", 2, 9, kMainUser, "Me"), person("p7", 2, 3, 0, "Judge Seven")});
        const int row = rowOf(model, "Judge Seven");
        // The row's hand as it changes.
        QList<bool> shown;
        connect(&model, &QAbstractItemModel::dataChanged, &model, [&](const QModelIndex &from) {
            const bool hand = from.data(KVMeetingUserItemModel::HandShownRole).toBool();
            // Records only changes of the hand: further dataChanged signals with the same value
            // add nothing, so the list alternates by construction.
            if (from.row() == row && (shown.isEmpty() || shown.last() != hand))
                shown << hand;
        });
        // Registered before the hand is raised, because raiseHand() does not return until this
        // script has dealt with the box.
        m_driver->run([&](QDialog *box) {
            // Hand, device, hand while the question is open; a second raise asks nothing more.
            QTest::qWaitFor([&] { return shown.size() >= 3; }, kWaitMs);
            // Raised again while the first question is still open; the single record checked below
            // shows that no second box came up.
            raiseHand("p7");
            if (answer == "muted") {
                // The hand must go out the moment the user is unmuted, even though the box is
                // still open, and must not blink again during the next four ticks (100 ms at this
                // scale).
                KVMeetingUserInfo unmuted = person("p7", 2, 3, 0, "Judge Seven");
                unmuted.nMuteStatus = 0;
                emit centre()->meetingUserInfoChanged(unmuted);
                QVERIFY(!model.index(row, 0).data(KVMeetingUserItemModel::HandShownRole).toBool());
                const int seen = shown.size();
                QTest::qWait(4 * kvIntervalMs(KVInterval::HandRaiseBlink));
                QCOMPARE(shown.size(), seen);
                // The box does not close by itself here, so the script still has to answer it.
                buttonNamed(box, "No Agree")->click();
            } else if (!answer.isEmpty()) {
                buttonNamed(box, answer)->click();
            }
        });
        raiseHand("p7");

        QCOMPARE(m_driver->records().size(), 1);
        const KVMessageBoxDriver::Record question = m_driver->last();
        QCOMPARE(question.title, QStringLiteral("Tip"));
        QCOMPARE(question.text, QStringLiteral("User Judge Seven request to close mute, Agreest?"));
        QCOMPARE(question.buttons, QStringList({"Agree", "No Agree"}));
        // The record holds the timeout as requested, before scaling: 10000 ms at the scale of 0.05
        // lasts 500 ms.
        QCOMPARE(question.timeout, 10000);
        QCOMPARE(question.position, 2);
        QVERIFY(question.modal);
        // The script waited for three changes (on, off, on) while the box was open, and ending on
        // "off" needs a fourth.
        QVERIFY2(shown.size() >= 4, qPrintable(QString::number(shown.size())));
        // As the list alternates anyway, this mainly proves that it starts with the hand on; the
        // last entry is checked separately.
        for (int tick = 0; tick + 1 < shown.size(); ++tick)
            QCOMPARE(shown.at(tick), tick % 2 == 0);
        QCOMPARE(shown.last(), false);
        QVERIFY(!model.index(row, 0).data(KVMeetingUserItemModel::HandShownRole).toBool());
        // Only "Agree" may produce a request, and just one, naming the meeting and the user who
        // raised the hand.
        QCOMPARE(speakRequests(), speaks ? QStringList{"D1,4401,1,1,[D1/p7]"} : QStringList());
        // Ended: no tick comes any more.
        const int ended = shown.size();
        QTest::qWait(4 * kvIntervalMs(KVInterval::HandRaiseBlink));
        QCOMPARE(shown.size(), ended);
    }

    // The panel, and its list with it, may go while the question is open: the answer then does
    // nothing.
    void aListGoneDuringTheQuestionTakesNoAnswer()
    {
        // On the heap, because the script deletes it while the box is open.
        auto *panel = new KVMeetingCurrentUserWidget;
        QPointer<KVMeetingUserItemModel> model(panel->model());
        join({person("me", 2, 9, kMainUser, "Me"), person("p7", 2, 3, 0, "Judge Seven")});
        m_driver->run([&](QDialog *box) {
            // The delete happens inside raiseHand(), with the code that asked the question still
            // on the call stack. That code must check that its model still exists before it uses
            // the answer, and the box must not be owned by the panel, as it is clicked afterwards.
            delete panel;
            buttonNamed(box, "Agree")->click();
        });
        raiseHand("p7");
        // The pointer clears itself when the model dies, which shows that the panel takes its
        // model with it.
        QVERIFY(!model);
        QCOMPARE(m_driver->records().size(), 1);
        QCOMPARE(speakRequests(), QStringList());
    }

    // Who may not let anybody speak sees the hand blink, hand and device icon in turn, and is
    // not asked; the hand ends when the question would have timed out.
    void aRaisedHandBlinksWithoutAQuestionForOthers()
    {
        // Replaces the default from init(): "chair" is now the main user, and "me" has no role.
        meeting(false);
        KVMeetingUserItemModel model;
        KVMeetingUserItemDelegate delegate;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        join({person("me", 2, 9, 0, "Me"), person("p7", 2, 3, 0, "Judge Seven")});
        // A plain index is enough, as nothing inserts or moves rows after this join().
        const QModelIndex p7 = model.index(rowOf(model, "Judge Seven"), 0);
        const QImage hand = iconOnBlack(":/Image/hand_raise.png");
        const QImage device = iconOnBlack(":/Image/meeting_pc.png");
        // If both pictures looked the same, the comparisons below would prove nothing.
        QVERIFY(hand != device);
        QCOMPARE(paintedIcon(delegate, p7), device);
        QList<bool> shown;
        QList<bool> pictures;
        connect(&model, &QAbstractItemModel::dataChanged, &model, [&](const QModelIndex &from) {
            const bool handShown = from.data(KVMeetingUserItemModel::HandShownRole).toBool();
            if (from != p7 || (!shown.isEmpty() && shown.last() == handShown))
                return;
            shown << handShown;
            // Painted inside the signal, so the row's new state must already be in place when the
            // change is announced.
            const QImage painted = paintedIcon(delegate, p7);
            QVERIFY(painted == hand || painted == device);
            pictures << (painted == hand);
        });
        // Started before the hand is raised, so the measured time covers the whole blinking.
        QElapsedTimer clock;
        clock.start();
        raiseHand("p7");
        const int questionMs = kvIntervalMs(KVInterval::HandRaiseQuestion);
        // An unlit hand may be just the dark half of a blink. Waiting out the question time plus
        // four ticks as well (500 + 100 ms) makes sure the blinking has really ended.
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 3 && !shown.last() &&
                                     clock.elapsed() >= questionMs + 4 * kvIntervalMs(KVInterval::HandRaiseBlink),
                                 kWaitMs);
        QCOMPARE(m_driver->records().size(), 0);
        // Each change of the role must go with the matching picture: the hand when it is true, the
        // device when it is false.
        QCOMPARE(pictures, shown);
        QCOMPARE(shown.mid(0, 3), QList<bool>({true, false, true}));
        QVERIFY(!model.index(p7.row(), 0).data(KVMeetingUserItemModel::HandShownRole).toBool());
        const int ended = shown.size();
        QTest::qWait(4 * kvIntervalMs(KVInterval::HandRaiseBlink));
        QCOMPARE(shown.size(), ended);
        QCOMPARE(speakRequests(), QStringList());
    }

    void aRaisedHandOfSomebodyNotInTheMeetingIsIgnored()
    {
        KVMeetingUserItemModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        join({person("me", 2, 9, kMainUser, "Me")});
        // Listed by the centre as joined, but in the list as invited.
        centre()->meetingInfo().lstJoinUser.append(person("p8", 2, 4));
        // The list now holds p8 as invited while the centre has the same user as joined; the
        // list's own row has to decide.
        emit centre()->meetingUserInfoChanged(person("p8", 1, 4));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // p8 has a row of the wrong kind and "nobody" has none; both must pass without a question,
        // a blink or a changed row.
        raiseHand("p8");
        raiseHand("nobody");
        QTest::qWait(4 * kvIntervalMs(KVInterval::HandRaiseBlink));
        QCOMPARE(m_driver->records().size(), 0);
        QCOMPARE(changed.count(), 0);
    }

    // ---- the delegate on a real list ----

    void theButtonsAnswerWhereTheyAre_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("signal");
        QTest::newRow("more") << true << "p1" << "more" << "more";
        // The "more" place answers without any right to manage; the calls and hang-ups below are a
        // manager's only.
        QTest::newRow("more's place for everybody") << false << "p1" << "more" << "more";
        QTest::newRow("no more for the logged-in keynote speaker") << true << "Me" << "more" << "";
        QTest::newRow("call") << true << "x" << "call" << "call";
        QTest::newRow("no call for others") << false << "x" << "call" << "";
        // A row being called keeps the call place in its upper half, next to the hang-up place in
        // its lower one.
        QTest::newRow("call's place on a row being called") << true << "c" << "call" << "call";
        QTest::newRow("hang up") << true << "c" << "hangup" << "hangup";
        QTest::newRow("no hang-up for others") << false << "c" << "hangup" << "";
        QTest::newRow("the name") << true << "p1" << "name" << "";
        QTest::newRow("the separator") << true << "Unjoin user(2)" << "call" << "";
    }
    void theButtonsAnswerWhereTheyAre()
    {
        QFETCH(bool, manager);
        QFETCH(QString, name);
        QFETCH(QString, area);
        QFETCH(QString, signal);
        meeting(manager, "me");
        KVMeetingCurrentUserWidget panel;
        QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        join({person("me", 2, 9, kKeynote, "Me"), person("p1", 2, 1), person("x", 1, 0), person("c", 4, 0)});
        // Tall enough to leave empty space below the five rows, which the last click needs.
        panel.resize(240, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QListView *view = panel.form()->listUsersView;
        QSignalSpy more(&panel, &KVMeetingCurrentUserWidget::moreClicked);
        QSignalSpy call(&panel, &KVMeetingCurrentUserWidget::callClicked);
        QSignalSpy hangUp(&panel, &KVMeetingCurrentUserWidget::handUpClicked);

        const int row = rowOf(*panel.model(), name);
        QVERIFY(row >= 0);
        const QRect r = view->visualRect(panel.model()->index(row, 0));
        // A called row is 92 pixels high with the usual content in its upper 46, so the upper
        // buttons are centred in that half only.
        const int band = name == "c" ? r.height() / 2 : r.height();
        // The middle of a 20 pixel button centred in the band: (46 - 20) / 2 + 10 = 23 pixels
        // below the row's top.
        const int top = r.top() + (band - 20) / 2 + 10;
        // These offsets repeat the delegate's layout from the right edge and aim at each area's
        // middle: "more" at 33 pixels from it, "call" at 26 and the larger hang-up at 34. The
        // hang-up is centred in the lower half, 46 + 5 + 18 = 69 pixels below the top. A change of
        // the delegate's geometry has to be followed here.
        QPoint at;
        if (area == "more")
            at = QPoint(r.right() - 43 + 10, top);
        else if (area == "call")
            at = QPoint(r.right() - 36 + 10, top);
        else if (area == "hangup")
            at = QPoint(r.right() - 52 + 18, r.top() + r.height() / 2 + (r.height() / 2 - 36) / 2 + 18);
        else
            at = QPoint(r.left() + 50, top);
        // visualRect() is in viewport coordinates, so the click has to go to the viewport and not
        // to the view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);

        QCOMPARE(more.count(), signal == "more" ? 1 : 0);
        QCOMPARE(call.count(), signal == "call" ? 1 : 0);
        QCOMPARE(hangUp.count(), signal == "hangup" ? 1 : 0);
        // A signal must also carry the clicked row, not merely be sent.
        for (QSignalSpy *spy : {&more, &call, &hangUp}) {
            if (spy->count() == 1)
                QCOMPARE(spy->at(0).at(0).toModelIndex().row(), row);
        }
        // Nothing below the last row either.
        const QPoint below(r.right() - 26, view->viewport()->height() - 3);
        QVERIFY(!view->indexAt(below).isValid());
        // In the column of the call button but under the last row, where there is no index; the
        // total must stay what the first click made it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QCOMPARE(more.count() + call.count() + hangUp.count(), signal.isEmpty() ? 0 : 1);
    }

    // The name gives way to the role's mark; a line that fits is never shortened.
    void theNameLineShortensTheNameFirst_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("spare"); // pixels beyond what name and mark need; negative: short
        QTest::addColumn<bool>("nameWhole");
        QTest::newRow("a short name with its mark") << "Me" << kMainUser << 1 << true;
        QTest::newRow("a long name with its mark") << "Presiding Judge Margarethe" << kKeynote << 1 << true;
        QTest::newRow("the name shortened for the mark") << "Presiding Judge Margarethe" << kInitiator << -30 << false;
        // No pixel to spare: a line that fits exactly must also stay whole.
        QTest::newRow("no role, no mark") << "Clerk" << 0 << 0 << true;
    }
    void theNameLineShortensTheNameFirst()
    {
        QFETCH(QString, name);
        QFETCH(int, flags);
        QFETCH(int, spare);
        QFETCH(bool, nameWhole);
        // The font used for measuring is the one handed to nameLine(), otherwise the computed
        // width would mean nothing.
        QFont font = QApplication::font();
        font.setPixelSize(13);
        const QString mark = flags == kKeynote     ? QStringLiteral(" (Speaker)")
                             : flags == kInitiator ? QStringLiteral(" (Host)")
                             : flags == kMainUser  ? QStringLiteral(" (Organizer)")
                                                   : QString();
        const QFontMetricsF metrics(font);
        const int width = int(std::ceil(metrics.horizontalAdvance(name))) +
                          int(std::ceil(metrics.horizontalAdvance(mark))) + spare;
        const KVMeetingUserItemDelegate::NameLine line =
            KVMeetingUserItemDelegate::nameLine(person("u", 2, 1, flags, name), font, width);
        // The mark stays complete even in the case that is too narrow.
        QCOMPARE(line.mark, mark);
        if (nameWhole) {
            QCOMPARE(line.name, name);
        } else {
            // What remains must be the beginning of the name followed by the ellipsis character
            // U+2026; chopped(1) takes that character off for the comparison.
            QVERIFY2(line.name.endsWith(QChar(0x2026)) && name.startsWith(line.name.chopped(1)), qPrintable(line.name));
            // A shortened name gives up only what the mark needs, so the two together fill the
            // width exactly.
            QCOMPARE(line.nameWidth + line.markWidth, width);
        }
    }

    // A row being called is twice as high; a manager sees its calling band.
    void aCalledRowCarriesTheCallingBand_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("manager") << true;
        QTest::newRow("not a manager") << false;
    }
    void aCalledRowCarriesTheCallingBand()
    {
        QFETCH(bool, manager);
        meeting(manager);
        KVMeetingCurrentUserWidget panel;
        QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        join({person("me", 2, 9, 0, "Me"), person("x", 1, 0), person("c", 4, 0)});
        panel.resize(240, 457);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QListView *view = panel.form()->listUsersView;
        const QRect called = view->visualRect(panel.model()->index(rowOf(*panel.model(), "c"), 0));
        // Checked for both data rows: the double height depends on the call alone, and only the
        // band on being a manager.
        QCOMPARE(called.height(), 92);
        QCOMPARE(view->visualRect(panel.model()->index(0, 0)).height(), 46);
        QCOMPARE(view->visualRect(panel.model()->index(1, 0)).height(), 46);
        const QImage list = view->viewport()->grab().toImage();
        // Four pixels into the lower half from its left and top edge, a spot that shows the band's
        // ground colour and not its content.
        const QColor band = list.pixelColor(called.left() + 4, called.top() + 46 + 4);
        // Works in both directions: the colour must be there for a manager and must be absent for
        // anybody else.
        QCOMPARE(band == QColor(19, 129, 214), manager);
    }

    // The pointing hand over a button is the list's cursor only: none is left to the application.
    void thePointingHandStaysInTheList()
    {
        KVMeetingCurrentUserWidget panel;
        QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        join({person("me", 2, 9, kMainUser, "Me"), person("p1", 2, 1)});
        panel.resize(240, 457);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QListView *view = panel.form()->listUsersView;
        const QRect r = view->visualRect(panel.model()->index(rowOf(*panel.model(), "p1"), 0));
        // The middle of the "more" place, the same 33 and 23 pixels that the click test computes.
        QTest::mouseMove(view->viewport(), QPoint(r.right() - 33, r.top() + 23));
        QTRY_COMPARE_WITH_TIMEOUT(view->viewport()->cursor().shape(), Qt::PointingHandCursor, kWaitMs);
        // An override cursor would apply to all windows of the application and remain until
        // somebody restored it.
        QVERIFY(!QApplication::overrideCursor());
        QTest::mouseMove(view->viewport(), QPoint(r.left() + 50, r.top() + 23));
        QTRY_COMPARE_WITH_TIMEOUT(view->viewport()->cursor().shape(), Qt::ArrowCursor, kWaitMs);
    }

    // ---- the panel ----

    void thePanelHidesWhenItsWindowIsActivated()
    {
        QWidget window;
        window.setGeometry(100, 100, 800, 600);
        auto *main = new QWidget(&window);
        main->setObjectName(QStringLiteral("widgetMain"));
        main->setGeometry(0, 0, 800, 600);
        // Declared after its parent, so it is destroyed first. In the other order the window would
        // delete a panel that lives on the stack.
        KVMeetingCurrentUserWidget panel(&window);
        // The panel learns of the activation as an event filter; without this line it would stay
        // open.
        main->installEventFilter(&panel);
        QSignalSpy toggled(&panel, &KVMeetingCurrentUserWidget::toggled);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window's own activation first, so none of it arrives after the panel's.
        QVERIFY(kvActivateWindow(&window, kWaitMs));
        // The window ends at x = 900, so at 950 the panel does not cover it.
        panel.setGeometry(950, 100, 240, 457);
        panel.show();
        QVERIFY(kvActivateWindow(&panel, kWaitMs));
        // A click inside the panel keeps it.
        QTest::mouseClick(panel.form()->searchEdit, Qt::LeftButton);
        // Delivers what the click may have queued, so a wrong hiding would show in the next check.
        QCoreApplication::processEvents();
        QVERIFY(panel.isVisible());
        QVERIFY(kvActivateWindow(&window, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), kWaitMs);
        // One signal for showing and one for hiding; neither the click inside nor the changes of
        // activation add another.
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        // The close button hides it too.
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QTest::mouseClick(panel.form()->btnMenuClose, Qt::LeftButton);
        QVERIFY(!panel.isVisible());
    }

    void theMeetingWindowFindsThePanelsParts()
    {
        KVMeetingCurrentUserWidget panel;
        QCOMPARE(panel.objectName(), QStringLiteral("KVMeetingCurrentUserWidget"));
        // These parts are found by object name at run time, so a renamed one in the form would
        // still compile and fail only here.
        for (const char *name : {"joinTitle", "LockButton", "microButton", "unmuteButton", "btnMenuClose"})
            QVERIFY2(panel.findChild<QWidget *>(QLatin1String(name)), name);
        QCOMPARE(panel.form()->LockButton->text(), QStringLiteral("Lock Meeting"));
        QCOMPARE(panel.form()->microButton->text(), QStringLiteral("All Mute"));
        QCOMPARE(panel.form()->unmuteButton->text(), QStringLiteral("All Unmute"));
        QCOMPARE(panel.form()->searchEdit->placeholderText(), QStringLiteral("Search Join User"));
        QVERIFY(panel.windowFlags() & Qt::FramelessWindowHint);
        // Qt keeps the opacity in steps of 1/255, so 0.9 does not come back exactly.
        QVERIFY(qAbs(panel.windowOpacity() - 0.9) < 0.01);
        QCOMPARE(panel.form()->listUsersView->model(), panel.model());
    }

    void aScreenshotOfEightParticipants()
    {
        meeting(true, "k");
        KVMeetingCurrentUserWidget panel;
        QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // One person for each look of a row: speaker, initiator, main user, raised hand, plain,
        // invited and being called, with differing device types.
        join({person("k", 2, 1, kKeynote, "Judge Keynote", 2), person("h", 2, 2, kInitiator, "Clerk Host", 2),
              person("me", 2, 9, kMainUser, "Me", 2), person("w", 2, 4, 0, "Witness Raised", 1),
              person("p", 2, 5, 0, "Counsel Plain", 3), person("e", 1, 0, 0, "Expert Invited", 2),
              person("j", 1, 0, 0, "Juror Invited", 1), person("i", 4, 0, 0, "Interpreter Called", 2)});
        // The title is set by the test, for the picture only.
        panel.form()->joinTitle->setText(QStringLiteral("Join user(8)"));
        panel.setGeometry(200, 100, 340, 760);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The speaker leads, "Me" takes the second row and pushes the initiator, who was there
        // before, to the third; sequences 4 and 5 follow. The called interpreter counts among the
        // three below the separator.
        QCOMPARE(rows(*panel.model()),
                 QStringList({"Judge Keynote", "Me", "Clerk Host", "Witness Raised", "Counsel Plain",
                              "Unjoin user(3)", "Expert Invited", "Juror Invited", "Interpreter Called"}));
        // The witness, below the speaker, "Me" and the initiator.
        const QModelIndex raised = panel.model()->index(3, 0);
        m_driver->run([&](QDialog *box) {
            // The hand blinks, so the picture has to wait for a moment when it is shown.
            QTest::qWaitFor([&] { return raised.data(KVMeetingUserItemModel::HandShownRole).toBool(); }, kWaitMs);
            // repaint() draws at once, whereas update() would leave it to the event loop, where
            // the next blink could come first.
            panel.repaint();
            QVERIFY(kvSaveScreenshot(&panel, QStringLiteral("kvmeetingcurrentuserwidget")));
            buttonNamed(box, "No Agree")->click();
        });
        raiseHand("w");
        QCOMPARE(m_driver->records().size(), 1);
    }
};

// Supplies main() with the application object and runs the class. The .moc file has to be included
// after it because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstKVMeetingCurrentUserWidget)
#include "tst_kvmeetingcurrentuserwidget.moc"
