// WindowSnapshot: a 200 x 150 tile with a one-line caption and the picture of a window, read
// from a file. The window picker of the meeting shows one tile per listed window. GUI thread.
#ifndef JURISLINE_UI_MEETING_WINDOWSNAPSHOT_H_
#define JURISLINE_UI_MEETING_WINDOWSNAPSHOT_H_

#include <QWidget>

#include <memory>

namespace Ui {
class WindowSnapshot;
}

class WindowSnapshot : public QWidget {
    Q_OBJECT
public:
    explicit WindowSnapshot(QWidget *parent = nullptr);
    ~WindowSnapshot() override;

    void setText(const QString &text);
    // A picture larger than the picture label either way is scaled to exactly the label's size;
    // a smaller one is shown as it is; a file that cannot be read leaves the picture empty.
    void setImageFile(const QString &path);

private:
    std::unique_ptr<Ui::WindowSnapshot> ui;
};

#endif // JURISLINE_UI_MEETING_WINDOWSNAPSHOT_H_
