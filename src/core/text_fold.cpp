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

namespace {

// U+00C0..U+00FF (UTF-8 C3 80..C3 BF) folded as foldText folds them: a base letter for the ones
// that decompose into a letter and an accent; 0 for the others, which take the general path.
constexpr char kLatin1Fold[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i', // C0-CF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   0,   'u', 'u', 'u', 'u', 'y', 0,   0,   // D0-DF
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i', // E0-EF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   0,   'u', 'u', 'u', 'u', 'y', 0,   'y', // F0-FF
};

} // namespace

void appendFoldedUtf8(std::string_view utf8, std::string& out)
{
    // Plain ASCII and the accented Latin letters of Portuguese names fold byte by byte; anything
    // else goes through foldText.
    const size_t start = out.size();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            continue;
        }
        const char folded = (c == 0xC3 && i + 1 < utf8.size())
                                ? kLatin1Fold[(static_cast<unsigned char>(utf8[i + 1]) - 0x80) & 0x3F]
                                : 0;
        if (folded == 0 || (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) != 0x80) {
            out.resize(start);
            out +=
                foldText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).toStdString();
            return;
        }
        out += folded;
        ++i;
    }
}

} // namespace qrv::core
