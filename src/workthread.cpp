#include "workthread.h"

#include "helpers/helper_ConversionError.h"
#include "helpers/helper_FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <cerrno>
#include <new>

#ifdef Q_OS_WIN
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace {

const QString created = QStringLiteral("Created");
const QString failed = QStringLiteral("Failed");
const QString skipped = QStringLiteral("Skipped");
const QString noOutput = QStringLiteral("-");

void createFolder(const QString& path)
{
#ifdef Q_OS_WIN
    const int result = _wmkdir(reinterpret_cast<const wchar_t*>(path.utf16()));
#else
    const int result = ::mkdir(QFile::encodeName(path).constData(), 0777);
#endif
    if (result != 0)
        throw ConversionError(QStringLiteral("cannot create folder txt: ") + qt_error_string(errno));
}

} // namespace

WorkThread::WorkThread(const QStringList& files, QObject* parent)
    : WorkThread(files, ConversionLimits(), ExtractOptions(), parent)
{}

WorkThread::WorkThread(const QStringList& files, const ConversionLimits& limits, const ExtractOptions& options,
                       QObject* parent)
    : QThread(parent)
    , files(files)
    , worker(limits, options)
{}

WorkThread::~WorkThread()
{
    wait();
}

QString WorkThread::save_text_to_file(const QString& source_file, const QString& source_data)
{
    // The folder keeps the source's separator, so "/x.pdf" and "x.pdf" both
    // place txt correctly.
    const QString stem = FileIO::getFileNameOnlyNoExt(source_file);
    const QString folder = QDir::cleanPath(
        source_file.left(source_file.size() - FileIO::getFileNameOnly(source_file).size()) + QStringLiteral("txt"));
    const QString target =
        QDir::toNativeSeparators(QDir::cleanPath(folder + QLatin1Char('/') + stem + QStringLiteral(".txt")));

    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists())
        createFolder(folder);
    else if (!folderInfo.isDir())
        throw ConversionError(QStringLiteral("a file named txt is in the way"));

    QString content = source_data + QLatin1Char('\n');
#ifdef Q_OS_WIN
    content.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    const QByteArray bytes = content.toUtf8();
    content.clear();

    // Written beside the target and renamed over it once complete: an earlier
    // output survives any failure, and no half-written file is left behind.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw ConversionError(QStringLiteral("cannot write ") + FileIO::getFileNameOnly(target) + QStringLiteral(": ")
                              + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ConversionError(QStringLiteral("cannot write ") + FileIO::getFileNameOnly(target) + QStringLiteral(": ")
                              + file.errorString());
    return target;
}

QString WorkThread::failureReason(const QString& path) const
{
    const QMutexLocker lock(&reasonsMutex);
    return reasons.value(path);
}

void WorkThread::mystop()
{
    stopRequested = true;
    stillRunning = 0;
}

void WorkThread::abort()
{
    mystop();
    worker.abort();
}

void WorkThread::run()
{
    stillRunning = 1;
    // A stop asked for before the thread got here must not be lost.
    if (stopRequested)
        stillRunning = 0;

    for (const QString& path : files) {
        if (stillRunning == 0)
            break;

        QString output;
        QString reason;
        bool skip = false;
        const QString kind = FileIO::getExtension(path).toLower();
        try {
            if (kind == QLatin1String(".pdf") || kind == QLatin1String(".docx")) {
                const Extraction extraction = worker.extract(path);
                if (extraction.outcome == Extraction::Outcome::Aborted)
                    break;
                if (extraction.outcome == Extraction::Outcome::Text)
                    output = save_text_to_file(path, extraction.text);
                else
                    reason = extraction.reason;
            } else {
                skip = true;
                reason = QStringLiteral("not a PDF or DOCX file");
            }
        } catch (const ConversionError& error) {
            reason = error.reason();
        } catch (const std::bad_alloc&) {
            reason = QStringLiteral("out of memory");
        } catch (const std::exception& error) {
            reason = QString::fromLocal8Bit(error.what());
        } catch (...) {
            reason = QStringLiteral("unexpected error");
        }

        const QString status = skip ? skipped : output.isEmpty() ? failed : created;
        if (status != created) {
            const QMutexLocker lock(&reasonsMutex);
            reasons.insert(path, reason.isEmpty() ? QStringLiteral("unexpected error") : reason);
        }

        emit processed(path);
        emit results(
            {FileIO::getFileNameOnly(path), output.isEmpty() ? noOutput : FileIO::getFileNameOnly(output), status});
    }
}
