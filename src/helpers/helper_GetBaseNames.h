#pragma once

#include <QString>

#include <functional>

// Where the program's own files are (the resource folder, holding help.pdf) and
// which folder counts as the application's folder, in a packaged build and in
// the development tree. Everything is computed once, at construction, by plain
// string work on the paths of `Host`, so every system's layout can be checked
// on any machine; only `Host::file_exists` touches the disk.
//
// A build is packaged when the install step left `packagedMarker` in its
// resource folder: Linux <exe dir>/../share/plainsmith, Windows the exe's
// folder, macOS the bundle's Contents/Resources. Otherwise it runs from the
// development tree fixed at configure time. Systems other than Windows and
// Darwin use the Linux layout.
class GetBaseNames
{
public:
    // Written by the install step into the resource folder of a packaged build.
    static constexpr const char* packagedMarker = "plainsmith.packaged";

    // What the resolver asks of the running process; `current()` gives the real answers.
    struct Host
    {
        QString system_name;      // "Windows", "Darwin" or "Linux"
        QString executable_path;  // full path of the running executable
        QString development_root; // the folder holding helpers/ and the resource folder
        std::function<bool(const QString&)> file_exists;

        static Host current();
    };

    explicit GetBaseNames(const QString& res_path = QStringLiteral("to_include"), const Host& host = Host::current());

    const QString& source_path() const { return m_source_path; }
    const QString& exe_path() const { return m_exe_path; }
    const QString& resource_base_path() const { return m_resource_base_path; }
    const QString& application_base_path() const { return m_application_base_path; }
    bool is_packaged() const { return m_packaged; }

    // The base joined with `relative_path`; an empty one gives the base and one separator.
    QString resource_path(const QString& relative_path = {}) const;
    QString application_path(const QString& relative_path = {}) const;

    // `path` split at this system's separator with the last `level` pieces dropped.
    QString get_uppath(const QString& path, int level) const;

private:
    QString join(const QString& base, const QString& relative_path) const;

    QChar m_separator;
    bool m_packaged = false;
    QString m_source_path;
    QString m_exe_path;
    QString m_resource_base_path;
    QString m_application_base_path;
};
