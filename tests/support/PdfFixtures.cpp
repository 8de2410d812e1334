#include "PdfFixtures.h"

#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QtDebug>

namespace PdfFixtures
{

bool writePdf(const QString& path, const QStringList& pageTexts)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer))
    {
        qWarning() << "cannot write" << path;
        return false;
    }
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    for (int i = 0; i < pageTexts.size(); ++i)
    {
        if (i > 0)
            writer.newPage();
        painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignLeft | Qt::AlignTop, pageTexts.at(i));
    }
    return painter.end();
}

namespace
{

bool runQpdf(const QStringList& arguments)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
    {
        qWarning() << "qpdf failed:" << qpdf.errorString() << qpdf.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

bool writePagelessPdf(const QString& path)
{
    return runQpdf({QStringLiteral("--empty"), path});
}

bool writeLockedCopy(const QString& source, const QString& target, Lock lock)
{
    const QString user = lock == Lock::UserPassword ? QStringLiteral("secret") : QString();
    QStringList arguments{QStringLiteral("--encrypt"), user, QStringLiteral("owner"), QStringLiteral("256")};
    if (lock == Lock::CopyForbidden)
        arguments << QStringLiteral("--extract=n");
    arguments << QStringLiteral("--") << source << target;
    return runQpdf(arguments);
}

} // namespace PdfFixtures
