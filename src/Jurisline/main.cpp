// The client's entry: the locale codec, the translation catalogue beside the program and the
// SDK callback (the dispatch centre is made on this, the GUI, thread first). "--version" prints
// the bundle's version and leaves before the SDK is booted.
#include "Jurisline/KVDefine.h"
#include "Jurisline/KVUtils.h"
#include "Jurisline/Model/KVDispatchCenter.h"

#include <QApplication>
#include <QSettings>
#include <QTranslator>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(KV_APPLICATION_NAME));
    setUtf8LocaleCodec();

    QSettings init(QStringLiteral(":/InitConfig.ini"), QSettings::IniFormat);
    const QString version = init.value(QStringLiteral("System/VersionInfo")).toString();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", KV_APPLICATION_NAME, version.toUtf8().constData());
            return 0;
        }
    }

    QTranslator translator;
    if (translator.load(QStringLiteral("jurisLine_zh_CN"), QCoreApplication::applicationDirPath() +
                                                              QStringLiteral("/translations")))
        QCoreApplication::installTranslator(&translator);

    installSdkCallback();
    // The main window and its run loop come with the application class.
    return 0;
}
