#pragma once
// A key and a self-signed certificate for 127.0.0.1, made at test time and written as PEM files
// into a folder of their own, for a TLS server on loopback and a client told to trust it.
#include <QString>
#include <QTemporaryDir>

class SelfSigned {
public:
    SelfSigned();
    bool isValid() const { return m_valid; }
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("key.pem")); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
