#pragma once

#include <QString>

#include <stdexcept>

// A conversion that failed, with a short reason a person can read
// ("password protected", "not a ZIP package", "malformed XML (line 12)").
// Thrown by the extractors and the output writer; the worker turns it into a
// "Failed" row and keeps the reason beside it.
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason)
    {}

    const QString& reason() const noexcept { return m_reason; }

private:
    QString m_reason;
};
