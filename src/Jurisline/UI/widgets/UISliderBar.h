// UISliderBar: a row or column of items (text, optional icon) with a highlight bar that slides,
// decelerating, to the chosen item and announces it with currentItemChanged. GUI thread.
#ifndef JURISLINE_UI_WIDGETS_UISLIDERBAR_H_
#define JURISLINE_UI_WIDGETS_UISLIDERBAR_H_

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <QVector>

// The first step of a slide over the distance d (pixels): k = 1 below 1, else the smallest k
// from 2 up with k * k > d; the step is k * 1.4 truncated.
int uiSliderBarStartStep(double distance);

class UISliderBar : public QFrame {
    Q_OBJECT
public:
    // A line style swaps the filled block for a strip of m_lineWidth in m_lineColor along that
    // edge of the bar's rectangle; the bar's gradient and radius then go unused.
    enum BarLineStyle {
        BarStyleRect = 0,
        BarStyleLineTop = 1,
        BarStyleLineRight = 2,
        BarStyleLineBottom = 3,
        BarStyleLineLeft = 4
    };
    Q_ENUM(BarLineStyle)
    enum BarItemStyle {
        BarStyleIconOnly = 0,
        BarStyleTextOnly = 1,
        BarStyleTextBesideIcon = 2,
        BarStyleTextUnderIcon = 3,
        // Drawn like BarStyleTextBesideIcon: the paint code has no case of its own for it.
        BarStyleFollowStyle = 4
    };
    Q_ENUM(BarItemStyle)

private:
    Q_PROPERTY(QColor bgColorStart READ getBgColorStart WRITE setBgColorStart)
    Q_PROPERTY(QColor bgColorEnd READ getBgColorEnd WRITE setBgColorEnd)
    Q_PROPERTY(QColor barColorStart READ getBarColorStart WRITE setBarColorStart)
    Q_PROPERTY(QColor barColorEnd READ getBarColorEnd WRITE setBarColorEnd)
    Q_PROPERTY(QColor textNormalColor READ getTextNormalColor WRITE setTextNormalColor)
    Q_PROPERTY(QColor textSelectColor READ getTextSelectColor WRITE setTextSelectColor)
    Q_PROPERTY(int currentIndex READ getCurrentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int bgRadius READ getBgRadius WRITE setBgRadius)
    Q_PROPERTY(int barRadius READ getBarRadius WRITE setBarRadius)
    Q_PROPERTY(int space READ getSpace WRITE setSpace)
    Q_PROPERTY(int lineWidth READ getLineWidth WRITE setLineWidth)
    Q_PROPERTY(QColor lineColor READ getLineColor WRITE setLineColor)
    Q_PROPERTY(BarLineStyle barLineStyle READ getBarLineStyle WRITE setBarLineStyle)
    Q_PROPERTY(BarItemStyle barItemStyle READ getBarItemStyle WRITE setBarItemStyle)
    Q_PROPERTY(bool keyMove READ getKeyMove WRITE setKeyMove)
    Q_PROPERTY(bool horizontal READ getHorizontal WRITE setHorizontal)
    Q_PROPERTY(bool flat READ getFlat WRITE setFlat)

public:
    explicit UISliderBar(QWidget *parent = nullptr);
    ~UISliderBar() override;

    QColor getBgColorStart() const { return m_bgColorStart; }
    QColor getBgColorEnd() const { return m_bgColorEnd; }
    QColor getBarColorStart() const { return m_barColorStart; }
    QColor getBarColorEnd() const { return m_barColorEnd; }
    QColor getTextNormalColor() const { return m_textNormalColor; }
    QColor getTextSelectColor() const { return m_textSelectColor; }
    int getCurrentIndex() const { return m_currentIndex; }
    QString getCurrentItem() const { return m_currentItem; }
    int getBgRadius() const { return m_bgRadius; }
    int getBarRadius() const { return m_barRadius; }
    int getSpace() const { return m_space; }
    int getLineWidth() const { return m_lineWidth; }
    QColor getLineColor() const { return m_lineColor; }
    BarLineStyle getBarLineStyle() const { return m_barLineStyle; }
    BarItemStyle getBarItemStyle() const { return m_barItemStyle; }
    bool getKeyMove() const { return m_keyMove; }
    bool getHorizontal() const { return m_horizontal; }
    bool getFlat() const { return m_flat; }

    int itemCount() const { return m_items.size(); }
    // Gives an empty rectangle for an index out of range, so callers need no check of their own.
    QRectF itemRect(int index) const;
    QRectF barRect() const { return m_barRect; }
    // The step of the latest tick, or the first step until a tick has run; it keeps its last value
    // after a slide.
    int step() const { return m_step; }
    // The slide timer, for tests that drive its ticks by hand.
    QTimer *slideTimer() { return &m_timer; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Comes at the start of a slide, not on arrival, and also when the current item is chosen
    // again.
    void currentItemChanged(int index, QString item);

public slots:
    void clearItem();
    void setBgColorStart(QColor bgColorStart);
    void setBgColorEnd(QColor bgColorEnd);
    void setBarColorStart(QColor barColorStart);
    void setBarColorEnd(QColor barColorEnd);
    void setTextNormalColor(QColor textNormalColor);
    void setTextSelectColor(QColor textSelectColor);
    void addItem(QString text);
    void addItem(QString text, QIcon icon);
    void insertItem(int index, QString text);
    void insertItem(int index, QString text, QIcon icon);
    // An index outside the list is ignored, so -1 does not undo a choice.
    void setCurrentIndex(int index);
    void setBgRadius(int bgRadius);
    void setBarRadius(int barRadius);
    void setSpace(int space);
    void setLineWidth(int lineWidth);
    void setLineColor(QColor lineColor);
    void setBarLineStyle(BarLineStyle barStyle);
    void setBarItemStyle(BarItemStyle barStyle);
    void setKeyMove(bool keyMove);
    void setHorizontal(bool horizontal);
    void setFlat(bool flat);
    void moveFirst();
    void moveLast();
    void movePrevious();
    void moveNext();
    void moveTo(int index);
    void moveTo(QPointF point);

private slots:
    void slide();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Item {
        QString text;
        QIcon icon;
        // Set by layoutItems() in widget coordinates and null in a fresh item. Painting and hit
        // tests read it.
        QRectF rect;
    };
    // Has to follow added items and a new size or axis. It also puts the bar on the current item,
    // or on the first, unless a slide is running.
    void layoutItems();

    QColor m_bgColorStart{121, 121, 121};
    QColor m_bgColorEnd{78, 78, 78};
    int m_bgRadius = 0;
    QColor m_barColorStart{46, 132, 243};
    QColor m_barColorEnd{39, 110, 203};
    int m_barRadius = 0;
    QColor m_textNormalColor{230, 230, 230};
    QColor m_textSelectColor{255, 255, 255};
    // End colours to go back to after flat mode; they start equal to the defaults above, and
    // setBgColorEnd() and setBarColorEnd() keep them in step.
    QColor m_savedBgColorEnd{78, 78, 78};
    QColor m_savedBarColorEnd{39, 110, 203};
    // Thickness in pixels of the strip, used by the line styles only.
    int m_lineWidth = 3;
    QColor m_lineColor{255, 107, 107};
    BarLineStyle m_barLineStyle = BarStyleRect;
    BarItemStyle m_barItemStyle = BarStyleTextOnly;
    bool m_keyMove = false;
    bool m_horizontal = true;
    bool m_flat = false;
    QVector<Item> m_items;
    // Stays -1 until the first choice, though the bar already rests on item 0 then; no text is
    // drawn in the select colour so far.
    int m_currentIndex = -1;
    // Text copied at the moment of choice, along with m_currentIndex.
    QString m_currentItem;
    // Added to each item's length and to the cross size in sizeHint(); layoutItems() does not use
    // it.
    int m_space = 25;
    // Where the highlight is drawn now; slide() moves it, layoutItems() fits it to the items.
    QRectF m_barRect;
    QRectF m_targetRect;
    // The bar's left edge in a row, or top edge in a column, when the slide began; m_targetPos is
    // the same edge of the chosen item.
    double m_barPos = 0;
    double m_targetPos = 0;
    int m_step = 0;
    bool m_forward = true;
    QTimer m_timer;
};

#endif // JURISLINE_UI_WIDGETS_UISLIDERBAR_H_
