// Runs JavaScript in a web view's page from a test and waits for the answer.
#ifndef TESTS_JURISLINE_SUPPORT_KVPAGE_SCRIPT_H_
#define TESTS_JURISLINE_SUPPORT_KVPAGE_SCRIPT_H_

#include "Jurisline/UI/app/KVWebView.h"

#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

// The script's value; an invalid QVariant and a warning when the page does not answer within
// waitMs.
inline QVariant kvRunPageScript(KVWebView *view, const QString &script, int waitMs)
{
    bool done = false;
    QVariant result;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, waitMs))
        qWarning("script did not answer: %s", qPrintable(script));
    return result;
}

#endif // TESTS_JURISLINE_SUPPORT_KVPAGE_SCRIPT_H_
