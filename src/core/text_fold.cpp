#include "text_fold.h"

namespace qrv::core {

QString foldText(const QString& s)
{
    bool ascii = true;
    for (const QChar c : s)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return s.toLower();
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out.toCaseFolded();
}

void appendFoldedUtf8(std::string_view utf8, std::string& out)
{
    for (const char ch : utf8)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            out += foldText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).toStdString();
            return;
        }
    for (const char ch : utf8)
        out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

} // namespace qrv::core
