// KVMenu: a frameless, translucent popup menu at the application font sized 12 pixels.
#ifndef JURISLINE_UI_WIDGETS_KVMENU_H_
#define JURISLINE_UI_WIDGETS_KVMENU_H_

#include <QMenu>

class KVMenu : public QMenu {
    Q_OBJECT
public:
    explicit KVMenu(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
};

#endif // JURISLINE_UI_WIDGETS_KVMENU_H_
