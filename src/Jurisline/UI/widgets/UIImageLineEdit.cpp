/*
 * A line edit with a clickable image at one end. The image is a child label whose presses are
 * caught by an event filter and turned into a signal. layoutImage() places the label and reserves
 * text margin beside it, and runs again after each resize or change of side.
 */
#include "Jurisline/UI/widgets/UIImageLineEdit.h"

#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr int kInset = 2;
} // namespace

UIImageLineEdit::UIImageLineEdit(QWidget *parent) : QLineEdit(parent), m_imageLabel(new QLabel(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_imageLabel->setAlignment(Qt::AlignCenter);
    m_imageLabel->setCursor(Qt::ArrowCursor);
    // The label lies over the edit and receives the mouse events there, so they have to be
    // filtered at the label.
    m_imageLabel->installEventFilter(this);
    layoutImage();
}

UIImageLineEdit::~UIImageLineEdit() = default;

QPixmap UIImageLineEdit::pixmap() const
{
    return m_imageLabel->pixmap(Qt::ReturnByValue);
}

void UIImageLineEdit::setPixmap(const QPixmap &pixmap) { m_imageLabel->setPixmap(pixmap); }

void UIImageLineEdit::setImagePosition(ImagePosition position)
{
    if (position == m_imagePosition)
        return;
    m_imagePosition = position;
    layoutImage();
}

bool UIImageLineEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_imageLabel && event->type() == QEvent::MouseButtonPress &&
        (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)) {
        emit imageLabelClicked();
        // Consumes the press, so neither the label nor the edit below handles it.
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void UIImageLineEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutImage();
}

void UIImageLineEdit::layoutImage()
{
    // The image is a square as high as the edit less the insets: a height of 30 gives a side of 26
    // at top 2 and a text margin of 28 on the image's side.
    const int side = height() - 2 * kInset;
    const int top = (height() - side) / 2;
    m_imageLabel->setMaximumSize(side, side);
    if (m_imagePosition == LeftPosition) {
        m_imageLabel->setGeometry(kInset, top, side, side);
        setTextMargins(side + kInset, 0, kInset, 0);
    } else {
        m_imageLabel->setGeometry(width() - kInset - side, top, side, side);
        setTextMargins(kInset, 0, side + kInset, 0);
    }
}
