#pragma once

#include <QCoreApplication>
#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>

// The few calls that Qt 5.15 and Qt 6 spell differently, in one place; the
// rest of the program uses forms that both accept.
namespace QtCompat {

// Sharp windows and pixmaps on high-density screens. Qt 6 always scales; Qt 5
// must be asked before the application object exists.
inline void enableHighDpi()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
}

// Qt 6 made the font database's queries static and deprecated its instances.
inline QStringList fontFamilies()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase().families();
#else
    return QFontDatabase::families();
#endif
}

} // namespace QtCompat
