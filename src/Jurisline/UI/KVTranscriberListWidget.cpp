#include "Jurisline/UI/KVTranscriberListWidget.h"

KVTranscriberListWidget::KVTranscriberListWidget(QWidget *parent) : QListWidget(parent) {}
