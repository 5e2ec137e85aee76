// KVLocalConfig: the installation's appearance settings for the main window and its start page,
// read once from local/config/KVConfig.ini beside the program (codec GBK), every value as the text
// the file holds (a title keeps its commas and blanks). Missing keys keep the defaults; a
// configured start page or home icon that is not a file becomes ""; a malformed file or one above
// 1 MiB leaves every default. GUI thread.
#ifndef JURISLINE_MODEL_KVLOCALCONFIG_H_
#define JURISLINE_MODEL_KVLOCALCONFIG_H_

#include <QColor>
#include <QObject>
#include <QSize>
#include <QString>

class KVLocalConfig : public QObject {
    Q_OBJECT
public:
    static KVLocalConfig *instance();

    // Sets the defaults, then reads <appDir>/local/config/KVConfig.ini; paths in it are taken
    // relative to appDir. The constructor reads with the program's folder; tests point it elsewhere.
    void read(const QString &appDir);

    QString m_strLocalStaticPage;
    QString m_strApplicationTitle;
    QColor m_applicationTitleFontColor;
    int m_nApplicationTitleHeight = 40;
    QString m_strHomeIconPath;
    QSize m_windowSize;
    int m_nWindowSizeState = 3;
    QColor m_applicationTitleBkColor;
    QColor m_applicationBkColor;

private:
    KVLocalConfig();
};

// "r,g,b[,a]" in hexadecimal parts: parts that are no number or out of 0..255 count 0; fewer
// than three parts give black.
QColor kvLocalConfigColour(const QString &value);

#endif // JURISLINE_MODEL_KVLOCALCONFIG_H_
