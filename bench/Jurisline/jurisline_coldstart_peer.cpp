// The cold-start benchmark's peer program: a bare QWebEngineView with the client's web channel
// object ("QtWebObj") loading the page named by its one argument, in a window of the main
// window's size. It writes "load finished <0|1>" to stdout when the page's load finished, and
// runs until it is stopped (SIGTERM). One thread (the GUI thread) besides Chromium's own.
#include <QApplication>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineView>

#include <csignal>
#include <cstdio>

namespace {

class Bridge : public QObject {
    Q_OBJECT
public slots:
    void dataMsg_j2c(const QVariant &) {}
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PAGE\n", argv[0]);
        return 2;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    QWebEngineView view;
    view.resize(858, 519);
    QWebChannel channel;
    Bridge bridge;
    channel.registerObject(QStringLiteral("QtWebObj"), &bridge);
    view.page()->setWebChannel(&channel);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::printf("load finished %d\n", ok ? 1 : 0);
        std::fflush(stdout);
    });
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}

#include "jurisline_coldstart_peer.moc"
