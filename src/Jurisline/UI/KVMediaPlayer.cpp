/*
 * Records each play request that has an address and titles the window with its text.
 */
#include "Jurisline/UI/KVMediaPlayer.h"

KVMediaPlayer::KVMediaPlayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KVMediaPlayer"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(tr("audio play"));
    resize(610, 440);
}

void KVMediaPlayer::playMedia(bool control, QString url, QString content, int state)
{
    if (url.isEmpty())
        return;
    m_bControl = control;
    m_strUrl = url;
    m_strContent = content;
    m_nState = state;
    setWindowTitle(content);
    // State 3 is recorded too, but leaves the window as it is, shown or hidden.
    if (state != 3)
        show();
}
