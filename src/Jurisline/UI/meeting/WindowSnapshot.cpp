#include "Jurisline/UI/meeting/WindowSnapshot.h"

#include "ui_WindowSnapshot.h"

#include <QLayout>
#include <QPixmap>

WindowSnapshot::WindowSnapshot(QWidget *parent) : QWidget(parent), ui(new Ui::WindowSnapshot) { ui->setupUi(this); }

WindowSnapshot::~WindowSnapshot() = default;

void WindowSnapshot::setText(const QString &text) { ui->labelProcess->setText(text); }

void WindowSnapshot::setImageFile(const QString &path)
{
    // A tile not shown yet is laid out first, so the label has the size it will show with.
    if (!isVisible()) {
        layout()->setGeometry(rect());
        ui->widgetCenter->layout()->setGeometry(ui->widgetCenter->rect());
    }
    QPixmap picture(path);
    const QSize area = ui->labelPic->size();
    if (picture.width() > area.width() || picture.height() > area.height())
        picture = picture.scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ui->labelPic->setPixmap(picture);
}
