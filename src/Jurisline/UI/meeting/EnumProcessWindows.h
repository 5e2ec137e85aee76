// EnumProcessWindows: the popup list from which a meeting's user picks what to share, one tile
// per open window (caption "process:title" over its snapshot) and the whole desktop last (handle
// 0). A double click or "ShareWindow" on the selected row emits shareScreenClicked with the
// row's X window id; the meeting window answers by hiding the picker and sharing.
//
// Each refreshItems lists the windows anew through CKvPlayerSdk::EnumTopWindows, which writes a
// snapshot of every window into the snapshot folder of the SDK's work root. Those pictures show
// whatever the windows showed (court documents among them), so the picker deletes each file as
// soon as its tile has read it and whatever is left of the listing when it hides, but only files
// inside that folder: a path from the listing that points anywhere else is never deleted.
//
// Owned by the meeting window (its parent). GUI thread only; the listing blocks the interface
// while the SDK captures the windows.
#ifndef JURISLINE_UI_MEETING_ENUMPROCESSWINDOWS_H_
#define JURISLINE_UI_MEETING_ENUMPROCESSWINDOWS_H_

#include "Jurisline/Model/KVDeviceInfo.h"

#include <QList>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class EnumProcessWindows;
}
class QListWidgetItem;

class EnumProcessWindows : public QWidget {
    Q_OBJECT
public:
    explicit EnumProcessWindows(QWidget *parent = nullptr);
    ~EnumProcessWindows() override;

    // A row's size for a snapshot file named "<index>_<width>_<height>_.bmp": 200 wide, 56 for the
    // caption plus the picture scaled to 174 wide, at most 94 high; 56 without a readable size.
    static QSize rowSizeFor(const QString &snapshotFile);
    // The SDK's snapshot folder: "TmpWindowSnapshot" in the work root, the parent of the
    // program's folder.
    static QString snapshotFolder();
    const QList<KVWindowInfo> &windows() const { return m_lstWindows; }

signals:
    void toggled(bool checked);
    void shareScreenClicked(int hWnd);

public slots:
    void refreshItems();
    void onClickedShareWindow();
    void itemDoubleClicked(QListWidgetItem *item);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void clearRows();
    void loadWindows();
    void fillRows();
    void shareRow(int row);
    // Deletes the file when it lies in the snapshot folder; anything else stays.
    static void removeSnapshot(const QString &path);
    void removeLeftSnapshots();

    std::unique_ptr<Ui::EnumProcessWindows> ui;
    QList<KVWindowInfo> m_lstWindows;
    // The snapshot files of the last listing not deleted yet (the picker's own window's too).
    QStringList m_lstSnapshotFiles;
};

#endif // JURISLINE_UI_MEETING_ENUMPROCESSWINDOWS_H_
