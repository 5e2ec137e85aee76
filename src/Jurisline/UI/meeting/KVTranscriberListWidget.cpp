#include "Jurisline/UI/meeting/KVTranscriberListWidget.h"

KVTranscriberListWidget::KVTranscriberListWidget(QWidget *parent) : QListWidget(parent) {}
