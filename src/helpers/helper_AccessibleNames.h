#pragma once

#include <QLatin1String>
#include <QString>

// Gives a dialog's control its object name (for tests and style sheets), the
// name a screen reader says and the sentence it reads on request.
template <typename Widget>
Widget* named(Widget* widget, const char* objectName, const QString& name, const QString& description)
{
    widget->setObjectName(QLatin1String(objectName));
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
    return widget;
}
