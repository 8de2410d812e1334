/*
 * Creates the application object and gives it its identity, widget style and default font.
 * createApplication() runs the steps in order and passes what currentSystem() finds to
 * applyLook(), which asks chooseDefaultFont() for a decision and then carries it out through Qt's
 * application-wide setters. The choice itself touches no Qt state, so it depends on its two
 * arguments alone.
 */
#include "helper_SetupMain.h"

#include "helper_QtCompat.h"

#include <QFont>
#include <QSysInfo>
#include <QVersionNumber>

SystemInfo currentSystem()
{
    const QString kernel = QSysInfo::kernelType();
    QString name = kernel;
    // A kernel not listed here, such as "freebsd", keeps Qt's own name and so matches no
    // system-specific branch in this code.
    if (kernel == QLatin1String("winnt"))
        name = QStringLiteral("Windows");
    else if (kernel == QLatin1String("darwin"))
        name = QStringLiteral("Darwin");
    else if (kernel == QLatin1String("linux"))
        name = QStringLiteral("Linux");
    return {name, QSysInfo::productVersion(), QtCompat::fontFamilies()};
}

// On systems other than Windows and Darwin the choice stays as constructed: empty family, both
// flags false. Releases are compared number by number, so "10.15" counts as later than 10.9, which
// a comparison as text would get wrong.
FontChoice chooseDefaultFont(const SystemInfo& system, const QString& defaultFamily)
{
    FontChoice choice;
    // The order of the list is the order of preference: with only Calibri installed, the Windows
    // list yields Calibri.
    const auto firstInstalled = [&](const QStringList& preferred) {
        for (const QString& family : preferred) {
            if (system.fontFamilies.contains(family))
                return family;
        }
        return defaultFamily;
    };

    if (system.name == QLatin1String("Windows")) {
        choice.family = firstInstalled({QStringLiteral("Segoe UI"), QStringLiteral("Calibri")});
        choice.setApplicationFont = true;
    } else if (system.name == QLatin1String("Darwin")) {
        // From 10.9 on the system font is only reachable under its hidden name.
        choice.addLucidaSubstitution = QVersionNumber::fromString(system.release) >= QVersionNumber(10, 9);
        choice.family = firstInstalled({QStringLiteral("Lucida Grande")});
        choice.setApplicationFont = true;
    }
    return choice;
}

QString fontStyleSheet(const QString& family, int pointSize)
{
    // One multi-argument arg(): a family name holding "%2" must stay as it is.
    return QStringLiteral(" * {font-family: '%1';font-size: %2pt;}").arg(family, QString::number(pointSize));
}

std::unique_ptr<QApplication> createApplication(int& argc, char** argv, const AppSettings& settings)
{
    QtCompat::enableHighDpi();
    auto app = std::make_unique<QApplication>(argc, argv);
    applyLook(*app, settings, currentSystem());
    return app;
}

void applyLook(QApplication& app, const AppSettings& settings, const SystemInfo& system)
{
    QApplication::setOrganizationName(settings.org_name);
    QApplication::setOrganizationDomain(settings.org_domain);
    QApplication::setApplicationName(settings.app_name);
    QApplication::setApplicationVersion(settings.version);

    // Without the style plug-in installed the current style stays.
    if (system.name == QLatin1String("Linux"))
        QApplication::setStyle(QStringLiteral("Cleanlooks"));

    QFont font;
    const FontChoice choice = chooseDefaultFont(system, font.defaultFamily());
    if (choice.addLucidaSubstitution)
        QFont::insertSubstitution(QStringLiteral(".Lucida Grande UI"), QStringLiteral("Lucida Grande"));
    // Only the family changes. The size stays that of the default font, and the style sheet below
    // reuses it.
    if (!choice.family.isEmpty())
        font.setFamily(choice.family);
    // Where this flag is false, the font object still supplies the family and size for the style
    // sheet.
    if (choice.setApplicationFont)
        QApplication::setFont(font);

    // Fonts set on single widgets by the window's layout give way to this one.
    if (settings.override_default_font)
        app.setStyleSheet(fontStyleSheet(font.family(), font.pointSize()));
}
