/*
 * Derives the program's folders from the executable's path by cutting and joining strings. The
 * constructor picks the separator first, since get_uppath and join depend on it, then works out
 * where a packaged build keeps its resources and looks for the marker there. The answer selects
 * the packaged or the development folders, and later queries only append to them.
 */
#include "helper_GetBaseNames.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

const QString windowsName = QStringLiteral("Windows");
const QString darwinName = QStringLiteral("Darwin");

QString runningSystemName()
{
#if defined(Q_OS_WIN)
    return windowsName;
#elif defined(Q_OS_MACOS)
    return darwinName;
#else
    return QStringLiteral("Linux");
#endif
}

QString runningExecutablePath()
{
    // applicationFilePath() warns and guesses without an application object.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Linux links this entry to the running executable; where it does not exist, the result is an
    // empty string.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

GetBaseNames::Host GetBaseNames::Host::current()
{
    return {runningSystemName(), runningExecutablePath(), QStringLiteral(PLAINSMITH_DEV_ROOT),
            [](const QString& path) { return QFileInfo::exists(path); }};
}

GetBaseNames::GetBaseNames(const QString& res_path, const Host& host)
{
    const bool windows = host.system_name == windowsName;
    const bool darwin = host.system_name == darwinName;
    m_separator = windows ? QLatin1Char('\\') : QLatin1Char('/');

    // Qt hands out Windows paths with forward slashes; the pieces must split at "\".
    auto native = [windows](QString path) {
        // Other systems keep their paths untouched, because there a backslash can be part of a
        // file name.
        return windows ? path.replace(QLatin1Char('/'), QLatin1Char('\\')) : path;
    };

    m_exe_path = get_uppath(native(host.executable_path), 1);

    // On Linux "/opt/x/bin/tool" gives m_exe_path "/opt/x/bin", exe_parent "/opt/x" and resources
    // in "/opt/x/share/plainsmith".
    const QString exe_parent = get_uppath(m_exe_path, 1);
    QString packaged_resources;
    if (windows)
        packaged_resources = m_exe_path;
    else if (darwin)
        packaged_resources = join(exe_parent, QStringLiteral("Resources"));
    else
        packaged_resources = join(join(exe_parent, QStringLiteral("share")), QStringLiteral("plainsmith"));

    // An empty file_exists would throw when called, so it counts as not packaged.
    m_packaged = host.file_exists && host.file_exists(join(packaged_resources, QLatin1String(packagedMarker)));
    if (m_packaged) {
        m_source_path = packaged_resources;
        m_resource_base_path = packaged_resources;
        // The macOS executable sits in Tool.app/Contents/MacOS; the application folder holds Tool.app.
        m_application_base_path = darwin ? get_uppath(m_exe_path, 3) : m_exe_path;
    } else {
        m_source_path = native(host.development_root);
        // Only the development layout uses res_path.
        m_resource_base_path = join(m_source_path, res_path);
        m_application_base_path = m_source_path;
    }
}

QString GetBaseNames::resource_path(const QString& relative_path) const
{
    return join(m_resource_base_path, relative_path);
}

QString GetBaseNames::application_path(const QString& relative_path) const
{
    return join(m_application_base_path, relative_path);
}

QString GetBaseNames::get_uppath(const QString& path, int level) const
{
    QStringList pieces = path.split(m_separator);
    // The clamp makes a negative level drop nothing and a too large one drop everything.
    // "/usr/bin" splits into "", "usr" and "bin", so level 1 gives "/usr" and level 2 gives "", to
    // which join adds the "/" again.
    pieces.erase(pieces.end() - std::min(std::max(level, 0), int(pieces.size())), pieces.end());
    return pieces.join(m_separator);
}

QString GetBaseNames::join(const QString& base, const QString& relative_path) const
{
    // Avoids a doubled separator after a base such as "/"; a leading one in relative_path is kept,
    // so "/a" and "/b" give "/a//b".
    if (base.endsWith(m_separator))
        return base + relative_path;
    return base + m_separator + relative_path;
}
