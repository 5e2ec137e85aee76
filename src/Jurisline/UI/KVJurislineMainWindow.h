// KVJurislineMainWindow: the client's main window for one round of the run loop. Stand-in until
// the window with its page lands: a frameless top-level window named "KVJurislineMainWindow"
// that may be dragged by its body ("canMove"). GUI thread.
#ifndef JURISLINE_UI_KVJURISLINEMAINWINDOW_H_
#define JURISLINE_UI_KVJURISLINEMAINWINDOW_H_

#include <QWidget>

class KVJurislineMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit KVJurislineMainWindow(QWidget *parent = nullptr);
};

#endif // JURISLINE_UI_KVJURISLINEMAINWINDOW_H_
