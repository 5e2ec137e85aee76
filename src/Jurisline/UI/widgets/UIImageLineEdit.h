// UIImageLineEdit: a line edit with a clickable picture inside one of its ends (a search box
// with a magnifier). The picture is (height - 4) pixels square, 2 pixels from the edges, and
// the text margin on its side leaves room for it. A left-button press on the picture emits
// imageLabelClicked(). GUI thread.
#ifndef JURISLINE_UI_WIDGETS_UIIMAGELINEEDIT_H_
#define JURISLINE_UI_WIDGETS_UIIMAGELINEEDIT_H_

#include <QLineEdit>
#include <QPixmap>

class QLabel;

class UIImageLineEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QPixmap pixmap READ pixmap WRITE setPixmap)
    Q_PROPERTY(ImagePosition imagePosition READ imagePosition WRITE setImagePosition)
public:
    enum ImagePosition { LeftPosition = 0, RightPosition = 1 };
    Q_ENUM(ImagePosition)

    explicit UIImageLineEdit(QWidget *parent = nullptr);
    ~UIImageLineEdit() override;

    QPixmap pixmap() const;
    ImagePosition imagePosition() const { return m_imagePosition; }

public slots:
    void setPixmap(const QPixmap &pixmap);
    void setImagePosition(ImagePosition position);

signals:
    void imageLabelClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutImage();

    QLabel *m_imageLabel;
    ImagePosition m_imagePosition = RightPosition;
};

#endif // JURISLINE_UI_WIDGETS_UIIMAGELINEEDIT_H_
