#pragma once
#include "framework/fw_export.h"

#include <QString>
#include <vector>

namespace qrv::fw {

// An entry mask in "mask;keep literals;blank" notation and the texts it produces, e.g. "!99/99/0099;1; ":
//   0 required digit, 9 optional digit, # digit or sign, L/l letter, A/a letter or digit, C/c any
//   character (upper case: required), > < <> case conversion, \x literal x, ! keeps optional
//   positions as blanks in place; every other character is a literal.
//   ";1" keeps the literals in the text handed to the field (";0" drops them), "; " makes the
//   space the blank of an unfilled position.
// Qt's input masks use 0 and 9 the other way round; inputMask() gives the Qt form for QLineEdit.
class QRV_FW_EXPORT MaskedText {
public:
    explicit MaskedText(const QString& mask = {});

    bool isNull() const { return m_slots.empty(); } // no mask: plain text
    const QString& mask() const { return m_mask; }
    bool keepsLiterals() const { return m_keepLiterals; }
    QChar blank() const { return m_blank; }
    int length() const { return int(m_slots.size()); } // positions, literals included

    // The mask for QLineEdit::setInputMask (blank character included); empty for no mask.
    QString inputMask() const;

    // The text of an entry with nothing typed: the literals and a blank in every other position
    // ("  /  /    "), or only blanks when the literals are not kept.
    QString blankText() const;

    // The text handed to the field for what an editor with inputMask() shows (its displayText()):
    // every position kept, a blank where nothing was typed ("05/03/26  "); literals dropped for ";0".
    QString fieldText(const QString& displayText) const;

    // Positions only: nothing typed at all / every required position typed.
    bool isBlank(const QString& text) const;
    bool isComplete(const QString& text) const;

    // Brings a field's text into the editor's positions (what QLineEdit::setText should get):
    // digits and letters fill the editable positions in order, literals of the text are skipped.
    QString editorText(const QString& fieldText) const;

private:
    struct Slot {
        QChar literal; // null for an editable position
        char kind = 0; // the mask letter (0 9 # L l A a C c) of an editable position
        bool required = false;
    };
    bool accepts(const Slot& s, QChar c) const;

    QString m_mask;
    std::vector<Slot> m_slots;
    QString m_qtMask;
    bool m_keepLiterals = true;
    QChar m_blank = QLatin1Char(' ');
};

} // namespace qrv::fw
