#include "ICloudTableWidget.h"

ICloudTableWidget::ICloudTableWidget(QWidget* parent)
    : CustomTableWidget(parent)
{
}

ICloudTableWidget::~ICloudTableWidget() = default;
