#pragma once
#include "module_export.h"

#include "framework/screens/modal_form.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace qrv::core {
class ClientDataSet;
class DataSource;
} // namespace qrv::core
namespace qrv::fw {
class DBGrid;
}

// "Histórico do candidato": the changes recorded for one candidate, read only, newest first, one
// line per changed field, with a box that keeps the lines holding the text typed (letter case and
// accents ignored). Values are shown as the evaluation screen shows them: dates dd/mm/yyyy, times
// in local time, fields by the titles of the screen's columns.
class QRV_MODULE_EXPORT TfrmHistorico : public qrv::fw::TModalForm {
    Q_OBJECT
public:
    // The title the screen shows a field of a table under (TESTCAND, AVALCAND, SITUACAOCAND).
    using FieldTitle = std::function<QString(const QString& table, const QString& field)>;

    // The name a code of a test (CDTESTE) or a situation (CDSITUCAND) stands for; empty when unknown.
    using CodeName = std::function<QString(const QString& field, const QString& code)>;

    TfrmHistorico(QWidget* parent, FieldTitle fieldTitle);
    ~TfrmHistorico() override;

    // Codes of tests and situations are shown by their names, the code beside (before setHistory).
    void setCodeNames(CodeName codeName) { m_codeName = std::move(codeName); }

    // The candidate shown ("000001 - Ana Paula Souza") and the rows of a GetHistorico packet.
    void setHistory(const QString& candidate, const qrv::core::ClientDataSet& history);

    QLabel* lblCandidato = nullptr;
    QLineEdit* edtFiltroHistorico = nullptr;
    qrv::fw::DBGrid* dbgHistorico = nullptr;
    QLabel* lblSemHistorico = nullptr; // the line shown while the grid has no rows
    QDialogButtonBox* btbHistorico = nullptr;
    qrv::core::ClientDataSet* cdsHistorico = nullptr; // the lines shown, as texts
    qrv::core::DataSource* dtsHistorico = nullptr;

    void edtFiltroHistoricoChange();

private:
    struct Line {
        QStringList cells; // in cdsHistorico's field order
        QString folded;    // every cell, for the filter
    };
    Line lineOf(const qrv::core::ClientDataSet& history, int recNo) const;
    QString valueText(const QString& field, const QString& stored) const;
    QString recordText(const QString& table, const QString& test, const QDateTime& date) const;
    QString named(const QString& field, const QString& code) const; // "Matemática (002)"
    void showLines(const QString& filter);
    void fitColumnsToLines(); // no column narrower than its widest line

    FieldTitle m_fieldTitle;
    CodeName m_codeName;
    std::vector<Line> m_lines;
};
