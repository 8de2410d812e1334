#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <iostream>
#include <memory>

// Brings the program up: the application object with its identity and look,
// then the main window with its release details. The look is decided by pure
// functions of the system's name, release and fonts, so that every desktop's
// choice can be checked on any of them.

struct AppSettings
{
    QString org_name = QStringLiteral("Corvinet");
    QString org_domain = QStringLiteral("corvinet.org");
    QString app_name;
    QString icon_resource;
    QString version = QStringLiteral("0.0");
    QString releaseDate = QStringLiteral("Jan 1");
    QString releaseYear = QStringLiteral("2016");
    QString description = QStringLiteral("Description");
    bool override_default_font = true;
};

// What the look depends on: "Windows", "Darwin" or "Linux" (other systems by
// their kernel name), the system's release ("10.15" on macOS) and the font
// families installed.
struct SystemInfo
{
    QString name;
    QString release;
    QStringList fontFamilies;
};

// The running system; needs the application object (the font database does).
SystemInfo currentSystem();

struct FontChoice
{
    QString family; // empty: keep the default font's family
    bool setApplicationFont = false;
    bool addLucidaSubstitution = false;
};

// defaultFamily is the fallback when none of the system's preferred families is installed.
FontChoice chooseDefaultFont(const SystemInfo& system, const QString& defaultFamily);

// The style sheet that puts one family and size on every widget.
QString fontStyleSheet(const QString& family, int pointSize);

// Steps before the window exists: high-density scaling (asked for before the
// application object), identity, style, font and style sheet.
// argc must outlive the returned object (QApplication keeps a reference).
std::unique_ptr<QApplication> createApplication(int& argc, char** argv, const AppSettings& settings);
void applyLook(QApplication& app, const AppSettings& settings, const SystemInfo& system);

template <typename Window>
struct StartedApp
{
    // Declared first so that it is destroyed last: the window needs it.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Window> window;
};

// Hands the window its details in order and shows it. A failure skips the
// remaining steps and is reported only by the line "failed" on out: the
// program still starts.
template <typename Window>
void handDetails(Window& window, const AppSettings& settings, std::ostream& out)
{
    try {
        window.setCopyright(settings.releaseYear);
        window.setReleaseDate(QStringLiteral("%1, %2").arg(settings.releaseDate, settings.releaseYear));
        window.setInitialDescription(settings.description);
        window.setWindowIcon(QIcon(settings.icon_resource));
        window.setWindowTitle(settings.app_name);
        window.show();
    } catch (...) {
        out << "failed" << std::endl;
    }
}

// The whole start-up. Window must be default-constructible and provide
// setCopyright, setReleaseDate and setInitialDescription. A failure while
// making the window is not caught: without a window there is nothing to run.
template <typename Window>
StartedApp<Window> setupMain(int& argc, char** argv, const AppSettings& settings, std::ostream& out = std::cout)
{
    StartedApp<Window> started;
    started.app = createApplication(argc, argv, settings);
    started.window = std::make_unique<Window>();
    handDetails(*started.window, settings, out);
    return started;
}
