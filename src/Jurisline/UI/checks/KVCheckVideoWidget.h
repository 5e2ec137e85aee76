// KVCheckVideoWidget: the camera page of the pre-meeting check (KVMeetingCheck). onCheckVideoPlay
// shows the configured video source in the 437 x 262 area widgetPreview, centred in its row: a
// local camera (source type 0) as a capture preview at the stored quality level, a network camera
// (type 2) as a muted play of its stream key from the media server; any other type shows nothing.
// videoSourceStopPreview stops what this page started and nothing else. The answer buttons are
// wired to the parent dialog, which must be a KVMeetingCheck. Owned by that dialog; GUI thread.
#ifndef JURISLINE_UI_CHECKS_KVCHECKVIDEOWIDGET_H_
#define JURISLINE_UI_CHECKS_KVCHECKVIDEOWIDGET_H_

#include <QDialog>

class KVMeetingCheck;
class QPushButton;

class KVCheckVideoWidget : public QDialog {
    Q_OBJECT
public:
    explicit KVCheckVideoWidget(KVMeetingCheck *parent);
    ~KVCheckVideoWidget() override;

    bool isCapturing() const { return m_bCapturing; }
    int previewSession() const { return m_nPreviewSession; }

public slots:
    void onCheckVideoPlay();
    void videoSourceStopPreview();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
    void startCapturePreview();
    void startStreamPreview();
    intptr_t previewWindow();

    QWidget *m_pPreviewRow = nullptr; // previewVerticalWidget
    QWidget *m_pPreview = nullptr;    // widgetPreview
    bool m_bCapturing = false;
    int m_nPreviewSession = 0;
};

#endif // JURISLINE_UI_CHECKS_KVCHECKVIDEOWIDGET_H_
