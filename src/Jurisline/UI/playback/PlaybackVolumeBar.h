// The playback window's two popups: PlayScaleBar offers the speeds 1x, 2x and 4x above the speed
// button and reports a choice with scaleChanged; PlaybackVolumeBar is a vertical 0..100 slider
// above the audio button that reports every step with volumeChanged and the value once more on
// release. Both are popup children of the playback window; GUI thread.
#ifndef JURISLINE_UI_PLAYBACK_PLAYBACKVOLUMEBAR_H_
#define JURISLINE_UI_PLAYBACK_PLAYBACKVOLUMEBAR_H_

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QSlider;

class PlayScaleBar : public QWidget {
    Q_OBJECT
public:
    explicit PlayScaleBar(QWidget *parent = nullptr);

    // First row current; hidden.
    void reset();
    QListWidget *listWidget() const { return m_pList; }

signals:
    void scaleChanged(double scale);

public slots:
    void itemClicked(QListWidgetItem *item);

private:
    QListWidget *m_pList = nullptr;
};

class PlaybackVolumeBar : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackVolumeBar(QWidget *parent = nullptr);

    // Volume 100, hidden, and volumeChanged(100).
    void reset();
    int volume() const { return m_nVolume; }
    QSlider *slider() const { return m_pSlider; }
    QString valueText() const;

signals:
    void volumeChanged(int volume);

public slots:
    void onSliderValueChanged(int val);
    void onSliderValueSet();

private:
    int m_nVolume = 100;
    QLabel *m_pLabel = nullptr;
    QSlider *m_pSlider = nullptr;
};

#endif // JURISLINE_UI_PLAYBACK_PLAYBACKVOLUMEBAR_H_
