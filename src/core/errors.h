#pragma once
#include "core_export.h"

#include <QString>
#include <stdexcept>

namespace qrv::core {

// Every error inside the client and the server is an exception carrying a text for the user.
class QRV_CORE_EXPORT Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// Malformed packet, change set or wire text.
class QRV_CORE_EXPORT DecodeError : public Error {
public:
    using Error::Error;
};

// Misuse of a data set (wrong state, unknown field, bad value for a field).
class QRV_CORE_EXPORT DataSetError : public Error {
public:
    using Error::Error;
};

} // namespace qrv::core
