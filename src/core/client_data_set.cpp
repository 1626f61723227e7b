/*
 * Holds a table of records with a current position, an edit buffer and a log of changes. A load
 * builds a complete RowTable, laid out by planLayout, before install swaps it in, so a bad packet
 * leaves the old content in place. Edits reach the buffer through write; post stores it with
 * storeBuffer, which also feeds the log that delta reads, and cancel drops it. Navigation settles
 * a pending edit through checkBrowseMode before moveTo changes the position. Attached sources are
 * told by the notify methods, which, save for notifyUpdateData, are held back while controls are
 * disabled.
 */
#include "client_data_set.h"

#include "cell_value.h"
#include "client_data_set_p.h"
#include "data_source.h"
#include "errors.h"
#include "packet_json.h"
#include "packet_reader_p.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace qrv::core {

using Impl = ClientDataSet::Impl;

// ============================ Impl ============================

qint64 Impl::storageRowAt(qsizetype p) const
{
    if (p < 0 || p >= visibleCount())
        return -1;
    // The record being inserted takes a visible position but has no storage row yet, so later
    // positions shift by one. With three stored rows and an insert at 1, position 0 maps to table
    // position 0, 1 gives -1, 2 maps to 1 and 3 to 2.
    if (state == DataSetState::Insert) {
        if (p == pos)
            return -1;
        if (p > pos)
            --p;
    }
    return table.rowAt(p);
}

CellValue Impl::visibleValue(qsizetype p, int col) const
{
    if (editing() && p == pos)
        return buffer[static_cast<size_t>(col)];
    const qint64 row = storageRowAt(p);
    return row < 0 ? CellValue() : table.value(static_cast<quint32>(row), col);
}

bool Impl::activeIsNull(int col) const
{
    const qsizetype p = activePos();
    if (editing() && p == pos) {
        const CellValue& v = buffer[static_cast<size_t>(col)];
        return !v.isValid() || v.isNull();
    }
    const qint64 row = storageRowAt(p);
    return row < 0 || table.isNull(static_cast<quint32>(row), col);
}

// Skips the buffer on purpose: during an edit this still gives the value from before the edit, and
// for a record being inserted it gives null.
CellValue Impl::storedActiveValue(int col) const
{
    const qint64 row = storageRowAt(activePos());
    return row < 0 ? CellValue() : table.value(static_cast<quint32>(row), col);
}

void Impl::write(Field& f, const CellValue& v)
{
    if (!editing())
        raise(
            QStringLiteral("Campo '%1': o conjunto de dados não está em edição ou inclusão").arg(f.label()));
    // A scope may point at another record for reading, but the buffer belongs to the record at
    // pos, so a write under such a scope would land in the wrong record.
    if (scopeRecNo != kNoScope && qsizetype(scopeRecNo) - 1 != pos)
        raise(QStringLiteral("Campo '%1': só o registro atual pode ser alterado").arg(f.label()));
    CellValue cell;
    QString reason;
    // The value is normalized into a local cell first, so a refused value leaves the buffer and
    // the modified flag as they were.
    if (!cells::normalize(f.def(), v, true, cell, reason))
        raise(QStringLiteral("Campo '%1': %2").arg(f.label(), reason));
    buffer[static_cast<size_t>(f.index())] = cell;
    modified = true;
    notifyRecordChanged(&f);
}

QString Impl::suffix() const
{
    const QString name = q.objectName();
    return name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name);
}

// Throws and does not return; callers such as fieldByName rely on that. The data set's name and
// the final period are added here, so the texts passed in carry neither.
void Impl::raise(const QString& text) const
{
    throw DataSetError(text + suffix() + QLatin1Char('.'));
}

void Impl::requireActive() const
{
    if (state == DataSetState::Inactive)
        raise(QStringLiteral("O conjunto de dados está fechado"));
}

// Matches a packet's columns to the fields, giving in fieldOfColumn[j] the field index for packet
// column j. With fields A, B and a packet ordered B, A that is {1, 0}. A mismatch comes back as a
// complete message, suffix and period included, and nothing in the data set is changed.
QString Impl::planLayout(const std::vector<FieldDef>& packet, LayoutPlan& plan) const
{
    plan = {};
    plan.fieldOfColumn.resize(packet.size());
    for (size_t j = 0; j < packet.size(); ++j)
        plan.fieldOfColumn[j] = static_cast<int>(j);
    if (fields.empty() || dynamicFields) {
        plan.defs = packet;
        // Field objects are rebuilt only when the layout differs, so references to them survive a
        // reload of the same layout.
        plan.replaceFields = q.fieldDefs() != packet;
        return {};
    }
    // Defined fields must match the packet one to one. Columns start at -1 and are claimed by
    // name; one still at -1 afterwards, be it unknown or a second column of the same name, is
    // refused below.
    std::fill(plan.fieldOfColumn.begin(), plan.fieldOfColumn.end(), -1);
    for (const auto& f : fields) {
        const auto it = std::find_if(packet.begin(), packet.end(),
                                     [&](const FieldDef& d) { return d.name == f->fieldName(); });
        if (it == packet.end())
            return QStringLiteral("Campo '%1' ausente no pacote%2.").arg(f->fieldName(), suffix());
        if (it->type != f->dataType())
            return QStringLiteral("Campo '%1': tipo \"%2\" no pacote, esperado \"%3\"%4.")
                .arg(f->fieldName(), fieldTypeName(it->type), fieldTypeName(f->dataType()), suffix());
        if (it->size != f->size())
            return QStringLiteral("Campo '%1': tamanho %2 no pacote, esperado %3%4.")
                .arg(f->fieldName())
                .arg(it->size)
                .arg(f->size())
                .arg(suffix());
        plan.fieldOfColumn[static_cast<size_t>(it - packet.begin())] = f->index();
    }
    for (size_t j = 0; j < packet.size(); ++j)
        if (plan.fieldOfColumn[j] < 0)
            return QStringLiteral("Campo '%1' do pacote não existe no conjunto de dados%2.")
                .arg(packet[j].name, suffix());
    plan.defs = q.fieldDefs();
    return {};
}

void Impl::dropRows()
{
    table = RowTable();
    sort.loaded.clear();
    log.clear();
    buffer.clear();
    modified = false;
    pos = -1;
    bof = eof = true;
}

// Takes over rows that are fully built and matched to plan. Nothing of the old content is touched
// before this call, so loaders must do their checks and throw their errors earlier.
void Impl::install(RowTable&& rows, const LayoutPlan& plan)
{
    if (state != DataSetState::Inactive) {
        // The old content closes (state handlers and AfterClose run), but the data-aware controls
        // are told of the content once, when the new one is in: a reload does not blank them first.
        state = DataSetState::Inactive;
        dropRows();
        notifyState();
        call(q.AfterClose);
    }
    if (plan.replaceFields) {
        fields.clear();
        for (size_t i = 0; i < plan.defs.size(); ++i)
            fields.push_back(std::make_unique<Field>(q, static_cast<int>(i), plan.defs[i]));
        dynamicFields = true;
    }
    table = std::move(rows);
    // Sorting comes before the position is set and before sources are told, so the first record
    // chosen is the first in sorted order.
    sort.applyAfterLoad(table);
    log.clear();
    state = DataSetState::Browse;
    pos = table.count() > 0 ? 0 : -1;
    bof = true;
    eof = table.count() == 0;
    notifyState();
    notifyDataSetChanged();
    call(q.AfterOpen);
    if (table.count() > 0)
        call(q.AfterScroll);
}

void Impl::checkBrowseMode()
{
    // Leaving a record: a touched record is posted, an untouched one dropped.
    if (!editing())
        return;
    // An exception from post or cancel passes through to the caller, so a record that cannot be
    // posted also stops the move or insert that was asked for.
    if (modified)
        q.post();
    else
        q.cancel();
}

// Goes to the nearest existing record and sets the flags as asked. On the last of five records,
// next() asks for position 5: it is clamped to 4, eof becomes true, and no scroll handler runs
// because the position did not change.
void Impl::moveTo(qsizetype target, bool atBof, bool atEof)
{
    const qsizetype n = table.count();
    if (n == 0) {
        bof = eof = true;
        return;
    }
    target = std::clamp<qsizetype>(target, 0, n - 1);
    const bool moved = target != pos;
    if (moved)
        call(q.BeforeScroll); // an exception there keeps the current record
    pos = target;
    bof = atBof;
    eof = atEof;
    if (moved) {
        notifyRecordMoved();
        call(q.AfterScroll);
    }
}

void Impl::beginInsert(qsizetype at)
{
    // Kept so that cancel, or a failure in OnNewRecord, can return to the record that was current.
    prevPos = pos;
    buffer.assign(fields.size(), CellValue());
    modified = false;
    // The state and buffer must be ready before OnNewRecord runs, since write refuses values
    // outside an edit or insert.
    state = DataSetState::Insert;
    pos = at;
    bof = eof = false;
    notifyState();
    try {
        call(q.OnNewRecord);
    } catch (...) {
        // Back to browsing as if no insert had begun. Sources had heard only of the state change,
        // so that is the one notice to repeat.
        buffer.clear();
        state = DataSetState::Browse;
        pos = prevPos;
        bof = eof = table.count() == 0;
        notifyState();
        throw;
    }
    modified = false; // defaults set by OnNewRecord do not make the record touched
    notifyDataSetChanged();
    call(q.AfterInsert);
}

// Moves the buffer into the table and records the change. It reads the state to tell an insert
// from an edit, so post must call it before going back to Browse.
void Impl::storeBuffer()
{
    if (state == DataSetState::Insert) {
        // addRow makes the storage row, and insertAt then gives it the visible position where the
        // insert was begun.
        const quint32 row = table.addRow(buffer);
        table.insertAt(pos, row);
        sort.rowInserted(table, pos, row);
        log.recordInsert(row);
        return;
    }
    const quint32 row = table.rowAt(pos);
    std::vector<int> changed;
    for (int c = 0; c < table.columnCount(); ++c)
        if (buffer[static_cast<size_t>(c)] != table.value(row, c))
            changed.push_back(c);
    // An edit that ends with the stored values leaves no entry in the log.
    if (changed.empty())
        return;
    quint32 target = row;
    // The first change to a stored row goes to a copy, so the original values stay readable for
    // delta. If row 7 is copied to row 12, the position now shows 12 and the log holds the pair 7,
    // 12; later edits find 12 already logged and write to it in place. Inserted rows are also
    // changed in place, having no original to keep.
    if (log.statusOf(row) == ChangeLog::Status::Unmodified) {
        target = table.copyRow(row);
        table.setRowAt(pos, target);
        sort.rowReplaced(row, target);
        log.recordModify(row, target);
    }
    for (int c : changed)
        table.set(target, c, buffer[static_cast<size_t>(c)]);
}

template <typename F> void Impl::forEachSource(F f)
{
    // A handler may attach or detach sources while we notify.
    const std::vector<DataSource*> copy = sources;
    // Each source is looked up in the live list again just before its call, because an earlier
    // handler may have detached it. Sources attached during the round are not called in it.
    for (DataSource* s : copy)
        if (std::find(sources.begin(), sources.end(), s) != sources.end())
            f(*s);
}

void Impl::notifyState()
{
    if (disabled) {
        pendingState = true;
        return;
    }
    forEachSource([](DataSource& s) { s.notifyStateChanged(); });
}

void Impl::notifyDataSetChanged()
{
    if (disabled) {
        pendingData = true;
        return;
    }
    forEachSource([](DataSource& s) { s.notifyDataSetChanged(); });
}

// While controls are disabled, a move is remembered merely as changed data, so enableControls
// answers with one full notice however many moves were made.
void Impl::notifyRecordMoved()
{
    if (disabled) {
        pendingData = true;
        return;
    }
    forEachSource([](DataSource& s) { s.notifyRecordMoved(); });
}

void Impl::notifyRecordChanged(Field* field)
{
    if (disabled) {
        pendingData = true;
        return;
    }
    forEachSource([field](DataSource& s) { s.notifyRecordChanged(field); });
}

void Impl::notifyUpdateData()
{
    // Even with controls disabled: what a control holds must not be lost.
    forEachSource([](DataSource& s) { s.notifyUpdateData(); });
}

// ---------------------------- streaming load ----------------------------

namespace {

// Receives the cells of a packet straight into the columns of a new RowTable.
class ColumnSink {
public:
    explicit ColumnSink(const Impl& d) : m_d(d) {}

    // Must run before cells arrive. The column pointers lead into rows, so they are taken after
    // rows is replaced; they follow the packet's order, which lets the cell methods use packet
    // column numbers directly.
    QString onFields(const std::vector<FieldDef>& defs)
    {
        const QString err = m_d.planLayout(defs, plan);
        if (!err.isEmpty())
            return err;
        rows = RowTable(plan.defs);
        m_columns.clear();
        for (int f : plan.fieldOfColumn)
            m_columns.push_back(&rows.column(f));
        return {};
    }
    void beginRow() {}
    void endRow() { rows.commitAppendedRow(); }
    void text(int col, const char* s, size_t n) { m_columns[static_cast<size_t>(col)]->appendText(s, n); }
    void date(int col, double ole) { m_columns[static_cast<size_t>(col)]->appendDate(ole); }
    void integer(int col, qint32 v) { m_columns[static_cast<size_t>(col)]->appendInteger(v); }
    void real(int col, double v) { m_columns[static_cast<size_t>(col)]->appendReal(v); }
    void null(int col) { m_columns[static_cast<size_t>(col)]->appendNull(); }
    void sizeHint(size_t rowsRead, size_t bytesRead, size_t totalBytes)
    {
        if (sized)
            return;
        // Rows are alike in a packet: size the columns once instead of growing them by doubling.
        const double expected = static_cast<double>(rowsRead) * static_cast<double>(totalBytes) /
                                static_cast<double>(std::max<size_t>(bytesRead, 1));
        // Scales the rows read so far to the whole text, plus 2% and 16 spare. 1000 rows in the
        // first 1 MB of 10 MB suggest 10000, so room is made for about 10216.
        rows.reserveLike(static_cast<size_t>(expected * 1.02) + 16);
    }

    Impl::LayoutPlan plan;
    RowTable rows;
    bool sized = false; // the rows have their room already: no estimate

private:
    const Impl& m_d;
    std::vector<Column*> m_columns;
};

} // namespace

// ============================ ClientDataSet ============================

ClientDataSet::ClientDataSet(QObject* parent, const QString& name)
    : QObject(parent), d(std::make_unique<Impl>(*this))
{
    setObjectName(name);
}

// Sources may outlive the data set, so their pointers back to it are cleared.
ClientDataSet::~ClientDataSet()
{
    // No handlers run here: their owner is probably being destroyed too.
    for (DataSource* s : d->sources)
        s->m_dataSet = nullptr;
}

Field& ClientDataSet::addField(const QString& name, FieldType type, int size)
{
    if (d->state != DataSetState::Inactive)
        d->raise(
            QStringLiteral("Campo '%1': os campos são definidos com o conjunto de dados fechado").arg(name));
    if (name.isEmpty())
        d->raise(QStringLiteral("Campo sem nome"));
    // Fields made from a packet give way to the first one defined by hand, and references to them
    // become invalid. From then on packets are checked against the defined fields instead of
    // replacing them.
    if (d->dynamicFields) {
        d->fields.clear();
        d->dynamicFields = false;
    }
    if (findField(name))
        d->raise(QStringLiteral("Campo '%1' repetido").arg(name));
    if (type == FieldType::String && size < 1)
        d->raise(QStringLiteral("Campo '%1': um texto precisa de tamanho").arg(name));
    // The size is kept for texts alone and is 0 otherwise; planLayout compares it with the
    // packet's size for other types too.
    FieldDef def{name, type, type == FieldType::String ? size : 0};
    d->fields.push_back(std::make_unique<Field>(*this, static_cast<int>(d->fields.size()), std::move(def)));
    return *d->fields.back();
}

Field* ClientDataSet::findField(const QString& name) const
{
    for (const auto& f : d->fields)
        if (f->fieldName() == name)
            return f.get();
    return nullptr;
}

Field& ClientDataSet::fieldByName(const QString& name) const
{
    if (Field* f = findField(name))
        return *f;
    d->raise(QStringLiteral("Campo '%1' não encontrado").arg(name));
}

int ClientDataSet::fieldCount() const
{
    return static_cast<int>(d->fields.size());
}

Field& ClientDataSet::field(int index) const
{
    if (index < 0 || index >= fieldCount())
        d->raise(QStringLiteral("Campo de número %1 não existe").arg(index));
    return *d->fields[static_cast<size_t>(index)];
}

std::vector<FieldDef> ClientDataSet::fieldDefs() const
{
    std::vector<FieldDef> defs;
    defs.reserve(d->fields.size());
    for (const auto& f : d->fields)
        defs.push_back(f->def());
    return defs;
}

// ---------------------------- loading ----------------------------

void ClientDataSet::setData(const Packet& packet)
{
    Impl::LayoutPlan plan;
    const QString err = d->planLayout(packet.fields, plan);
    // Thrown directly, not through raise, because planLayout's message already has its suffix and
    // period.
    if (!err.isEmpty())
        throw DataSetError(err);
    RowTable rows(plan.defs);
    // One buffer serves for all rows. That works because fieldOfColumn reaches each field exactly
    // once, so a full row overwrites each value of the row before.
    std::vector<CellValue> values(plan.defs.size());
    for (size_t r = 0; r < packet.rows.size(); ++r) {
        const auto& row = packet.rows[r];
        // The row's length must be known to match before its index j is used on fieldOfColumn.
        if (row.size() != packet.fields.size())
            d->raise(QStringLiteral("Pacote: linha %1 tem %2 valores, esperados %3")
                         .arg(r + 1)
                         .arg(row.size())
                         .arg(packet.fields.size()));
        for (size_t j = 0; j < row.size(); ++j) {
            const size_t f = static_cast<size_t>(plan.fieldOfColumn[j]);
            QString reason;
            // Passing false keeps an empty text apart from null, as the packet sent it.
            if (!cells::normalize(plan.defs[f], row[j], false, values[f], reason))
                d->raise(QStringLiteral("Pacote: linha %1, campo '%2': %3")
                             .arg(r + 1)
                             .arg(plan.defs[f].name, reason));
        }
        rows.addRow(values);
    }
    rows.finishLoad();
    d->install(std::move(rows), plan);
}

namespace {

// Packets from this size on are read in parts, on threads of their own.
constexpr size_t kReadInPartsFrom = 4u << 20;

// Counts the CPUs this thread may run on, leaves one out and keeps the result between 1 and 4:
// eight CPUs give 4, three give 2, and two give 1, which loadInParts takes as a reason to read in
// one pass. A failed query counts as one CPU.
size_t partsForLoad()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<size_t>(std::clamp(cpus - 1, 1, 4));
}

// Where the rows of a packet's text could be cut: just after a row's "]" followed by ",[", near
// even shares of [from, to). Only a guess (such bytes may lie inside a text): each part read must
// end exactly at its cut, which holds only where the cut is a real one.
std::vector<size_t> guessRowCuts(std::string_view json, size_t from, size_t to, size_t parts)
{
    std::vector<size_t> cuts;
    for (size_t k = 1; k < parts; ++k) {
        const size_t near = from + (to - from) / parts * k;
        // The search starts at the even share or at the last cut, whichever is later, so cuts
        // strictly increase even when one long row spans several shares. With from 100, to 1100
        // and four parts, the shares start at 350, 600 and 850.
        const size_t at = json.substr(0, to).find("],[", std::max(near, cuts.empty() ? from : cuts.back()));
        if (at == std::string_view::npos)
            break;
        // The cut is the index of the comma: the part before it ends just after "]", and the next
        // one starts at the following "[".
        cuts.push_back(at + 1);
    }
    return cuts;
}

// The end of the rows of a packet's text: where its "]" closing "rows" lies, just before the
// closing "}"; 0 when the text does not end so.
size_t rowsEnd(std::string_view json)
{
    size_t at = json.size();
    // Steps back over JSON white space and then over one expected character, leaving at on that
    // character. Called for "}" and then "]", it ends on the bracket that closes the rows.
    const auto back = [&](char c) {
        while (at > 0 &&
               (json[at - 1] == ' ' || json[at - 1] == '\n' || json[at - 1] == '\r' || json[at - 1] == '\t'))
            --at;
        if (at == 0 || json[at - 1] != c)
            return false;
        --at;
        return true;
    };
    return back('}') && back(']') ? at : 0;
}

// A large packet is read in parts on threads of their own: the fields first, then its rows cut at
// guessed row boundaries, each part into columns of its own, joined in order. A part that does not
// read cleanly up to its cut (a guess inside a text, or a fault anywhere) has the whole text read
// again in one pass, which gives the result or the error of a load in one pass.
bool loadInParts(Impl& d, const std::string& json)
{
    // Returning false means that nothing was installed, so the caller can still read the whole
    // text in one pass.
    if (json.size() < kReadInPartsFrom)
        return false;
    const size_t parts = partsForLoad();
    if (parts < 2)
        return false;
    ColumnSink head(d);
    detail::PacketReader<ColumnSink> fields(head);
    const size_t from = fields.readUpToRows(json);
    const size_t to = from ? rowsEnd(json) : 0;
    if (!from || to <= from)
        return false;
    const std::vector<size_t> cuts = guessRowCuts(json, from, to, parts);
    if (cuts.empty())
        return false;
    // Part 0 goes into head's columns, sized for all the rows; the others into their own, made
    // here with room for as many rows and text bytes as their part could hold: grown on their
    // threads, they would be freed into malloc's arenas of those threads, which keep the memory.
    std::vector<std::unique_ptr<ColumnSink>> sinks;
    const size_t shortestRow = 2 * fields.fields().size() + 1; // "[" values and commas "],"
    for (size_t k = 0; k < cuts.size(); ++k) {
        sinks.push_back(std::make_unique<ColumnSink>(d));
        if (!sinks.back()->onFields(fields.fields()).isEmpty())
            return false;
        // Part k + 1 runs from cut k to the next cut, or to the end of the rows for the last one.
        const size_t bytes = (k + 1 < cuts.size() ? cuts[k + 1] : to) - cuts[k];
        // The row bound comes from the shortest possible row: with ten fields that is 21 bytes, so
        // a part of 1,000,000 bytes gets room for 47620 rows. The part's byte count bounds its
        // texts as well.
        sinks.back()->rows.reserveFor(bytes / shortestRow + 1, bytes);
        sinks.back()->sized = true;
    }
    // Chars and not bools: the threads write their own elements at the same time, and vector<bool>
    // would pack neighbours into shared bytes.
    std::vector<char> ok(cuts.size() + 1, 0);
    const auto readPart = [&](size_t k) {
        // An exception leaving a thread's function would end the process, so failures become a
        // flag here.
        try {
            ColumnSink& sink = k == 0 ? head : *sinks[k - 1];
            detail::PacketReader<ColumnSink> reader(sink);
            const size_t start = k == 0 ? from : cuts[k - 1] + 1; // past the comma
            const size_t end = k < cuts.size() ? cuts[k] : to;
            // Part 0 is given the size of all the rows, not just its own share, so that its
            // estimate makes room in head for the parts appended later.
            ok[k] = reader.readRows(json, start, end, fields.fields(), k == 0 ? to - from : end - start);
        } catch (...) {
            ok[k] = 0; // read again in one pass, which reports it
        }
    };
    std::vector<std::thread> threads;
    for (size_t k = 1; k <= cuts.size(); ++k) {
        try {
            threads.emplace_back(readPart, k);
        } catch (const std::system_error&) {
            // Where no thread can be started, the part is read here instead; the load gets slower
            // but does not fail.
            readPart(k);
        }
    }
    readPart(0);
    // The joins must come before ok and the sinks are looked at, since the threads write to both
    // until they end.
    for (std::thread& t : threads)
        t.join();
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return false;
    // Parts are appended in order to keep the packet's row order, and each is freed as soon as it
    // has been copied, which limits how long the rows exist twice.
    for (auto& sink : sinks) {
        head.rows.appendRows(sink->rows);
        sink.reset();
    }
    head.rows.finishLoad();
    d.install(std::move(head.rows), head.plan);
    // The parts' columns go back to the system, not kept for later.
    malloc_trim(0);
    return true;
}

} // namespace

void ClientDataSet::setData(const Value& packetValue)
{
    if (packetValue.type() != Value::Type::Packet)
        d->raise(QStringLiteral("O valor recebido não é um pacote de dados"));
    const std::string& json = packetValue.packetJson();
    // False also covers a damaged packet, so errors in the text come from the single pass below.
    if (loadInParts(*d, json))
        return;
    ColumnSink sink(*d);
    detail::PacketReader<ColumnSink> reader(sink);
    reader.readTerminated(json);
    sink.rows.finishLoad();
    d->install(std::move(sink.rows), sink.plan);
}

void ClientDataSet::setDataJson(std::string_view json)
{
    ColumnSink sink(*d);
    detail::PacketReader<ColumnSink> reader(sink);
    reader.read(json);
    sink.rows.finishLoad();
    d->install(std::move(sink.rows), sink.plan);
}

// Opens with no rows, using the fields defined so far; pos stays -1 with bof and eof both true, as
// dropRows leaves them.
void ClientDataSet::open()
{
    if (d->state != DataSetState::Inactive)
        return;
    d->dropRows();
    d->table = RowTable(fieldDefs());
    d->table.finishLoad();
    d->state = DataSetState::Browse;
    d->notifyState();
    d->notifyDataSetChanged();
    d->call(AfterOpen);
}

// A record in edit or insert is dropped without post or cancel, and the pending changes go with
// it. Callers that need them must post and take delta first.
void ClientDataSet::close()
{
    if (d->state == DataSetState::Inactive)
        return;
    d->state = DataSetState::Inactive;
    d->dropRows();
    d->notifyState();
    d->notifyDataSetChanged();
    d->call(AfterClose);
}

bool ClientDataSet::active() const
{
    return d->state != DataSetState::Inactive;
}

// ---------------------------- state and navigation ----------------------------

DataSetState ClientDataSet::state() const
{
    return d->state;
}

bool ClientDataSet::isEmpty() const
{
    return d->visibleCount() == 0;
}

int ClientDataSet::recordCount() const
{
    return static_cast<int>(d->visibleCount());
}

int ClientDataSet::recNo() const
{
    return d->pos < 0 ? 0 : static_cast<int>(d->pos) + 1;
}

// Record numbers start at 1. One out of range goes to the nearest end, but bof and eof stay false
// while there are records.
void ClientDataSet::setRecNo(int n)
{
    d->requireActive();
    d->checkBrowseMode();
    d->moveTo(qsizetype(n) - 1, false, false);
}

void ClientDataSet::first()
{
    d->requireActive();
    d->checkBrowseMode();
    d->moveTo(0, true, false);
}

void ClientDataSet::last()
{
    d->requireActive();
    d->checkBrowseMode();
    // The count is read after checkBrowseMode, which may have posted an inserted record and so
    // added a row.
    d->moveTo(d->table.count() - 1, false, true);
}

void ClientDataSet::next()
{
    moveBy(1);
}

void ClientDataSet::prior()
{
    moveBy(-1);
}

void ClientDataSet::moveBy(int distance)
{
    d->requireActive();
    d->checkBrowseMode();
    if (distance == 0)
        return;
    // From record 3 of 10, moveBy(-5) computes 2 - 5 = -3: moveTo clamps it to the first record
    // and bof is set. The position is read after checkBrowseMode because a cancelled insert
    // changes it.
    const qsizetype target = d->pos + distance;
    const qsizetype n = d->table.count();
    d->moveTo(target, target<0, target> n - 1);
}

bool ClientDataSet::bof() const
{
    return d->bof;
}

bool ClientDataSet::eof() const
{
    return d->eof;
}

void ClientDataSet::insert()
{
    d->requireActive();
    d->checkBrowseMode();
    d->call(BeforeInsert);
    // The new record takes the current position and pushes the current record down. In an empty
    // table pos is -1, hence the lower limit of 0.
    d->beginInsert(std::max<qsizetype>(d->pos, 0));
    d->call(AfterScroll);
}

void ClientDataSet::append()
{
    d->requireActive();
    d->checkBrowseMode();
    d->call(BeforeInsert);
    d->beginInsert(d->table.count());
    d->call(AfterScroll);
}

void ClientDataSet::edit()
{
    d->requireActive();
    if (d->editing())
        return;
    if (d->table.count() == 0)
        d->raise(QStringLiteral("Não há registro para alterar"));
    // An exception from BeforeEdit leaves the data set browsing, since nothing has changed yet.
    d->call(BeforeEdit);
    d->buffer = d->table.rowValues(d->table.rowAt(d->pos));
    d->modified = false;
    d->state = DataSetState::Edit;
    d->notifyState();
    d->call(AfterEdit);
}

void ClientDataSet::post()
{
    if (!d->editing())
        return;
    // Controls hand over what they still hold before BeforePost and the required check, so both
    // see the final values. An exception from here down to the check leaves the record in edit
    // with its buffer intact.
    d->notifyUpdateData();
    d->call(BeforePost);
    for (const auto& f : d->fields)
        if (f->required && d->activeIsNull(f->index()))
            d->raise(QStringLiteral("O campo '%1' deve ser informado").arg(f->label()));
    d->storeBuffer();
    d->state = DataSetState::Browse;
    d->buffer.clear();
    d->modified = false;
    d->bof = d->eof = false;
    d->notifyState();
    d->notifyDataSetChanged();
    d->call(AfterPost);
}

void ClientDataSet::cancel()
{
    if (!d->editing())
        return;
    d->call(BeforeCancel);
    const bool wasInsert = d->state == DataSetState::Insert;
    d->state = DataSetState::Browse;
    d->buffer.clear();
    d->modified = false;
    const qsizetype n = d->table.count();
    // A cancelled insert returns to the record that was current before it, kept within the table;
    // with no rows left there is no current record.
    if (wasInsert)
        d->pos = n == 0 ? -1 : std::clamp<qsizetype>(d->prevPos, 0, n - 1);
    d->bof = d->eof = n == 0;
    d->notifyState();
    // Dropping an insert removes a visible row, so the whole set is announced; dropping an edit
    // changes the values of one record.
    if (wasInsert)
        d->notifyDataSetChanged();
    else
        d->notifyRecordChanged(nullptr);
    d->call(AfterCancel);
    d->call(AfterScroll);
}

void ClientDataSet::deleteRecord()
{
    d->requireActive();
    // A record not yet posted has nothing stored to delete, so the insert is cancelled and the
    // delete handlers do not run.
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->table.count() == 0)
        d->raise(QStringLiteral("Não há registro para excluir"));
    d->call(BeforeDelete);
    const bool wasEdit = d->state == DataSetState::Edit;
    // The storage row is read before removeAt, since afterwards the position shows the next
    // record. The log keeps this number, and delta reads the old values through it.
    const quint32 removed = d->table.rowAt(d->pos);
    d->log.recordRemove(removed);
    d->table.removeAt(d->pos);
    d->sort.rowRemoved(removed);
    d->state = DataSetState::Browse;
    d->buffer.clear();
    d->modified = false;
    const qsizetype n = d->table.count();
    // The following record moves into the same position; after deleting the last of five, pos goes
    // from 4 to 3.
    d->pos = n == 0 ? -1 : std::min(d->pos, n - 1);
    d->bof = d->eof = n == 0;
    if (wasEdit)
        d->notifyState();
    d->notifyDataSetChanged();
    d->call(AfterDelete);
    d->call(AfterScroll);
}

bool ClientDataSet::modified() const
{
    return d->modified;
}

// ---------------------------- other rows ----------------------------

ClientDataSet::ActiveRecordScope::ActiveRecordScope(ClientDataSet& ds, int recNo)
    : m_ds(ds), m_saved(ds.d->scopeRecNo)
{
    ds.d->scopeRecNo = recNo;
}

ClientDataSet::ActiveRecordScope::~ActiveRecordScope()
{
    m_ds.d->scopeRecNo = m_saved;
}

// A record number out of range gives a null value, while a wrong field number raises an error.
CellValue ClientDataSet::valueAt(int recNo, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        d->raise(QStringLiteral("Campo de número %1 não existe").arg(fieldIndex));
    return d->visibleValue(qsizetype(recNo) - 1, fieldIndex);
}

bool ClientDataSet::storedCellAt(int recNo, int fieldIndex, StoredCell& out) const
{
    const qsizetype p = qsizetype(recNo) - 1;
    // The record being edited lives in the buffer, not in a column, so this returns false for it
    // and the caller has to take another way, such as valueAt.
    if (fieldIndex < 0 || fieldIndex >= d->table.columnCount() || (d->editing() && p == d->pos))
        return false;
    const qint64 row = d->storageRowAt(p);
    if (row < 0)
        return false;
    const Column& column = d->table.column(fieldIndex);
    const auto r = static_cast<size_t>(row);
    out.null = column.isNull(r);
    // One member of out is filled, chosen by the column's type; dates and floats share number. The
    // other members keep what they held before.
    switch (column.type()) {
    case FieldType::String:
        out.text = column.textBytes(r);
        break;
    case FieldType::Integer:
        out.integer = column.integerAt(r);
        break;
    case FieldType::DateTime:
    case FieldType::Float:
        out.number = column.numberAt(r);
        break;
    }
    return true;
}

// ---------------------------- change log ----------------------------

int ClientDataSet::changeCount() const
{
    return d->log.count();
}

ChangeSet ClientDataSet::delta() const
{
    ChangeSet cs;
    cs.fields = fieldDefs();
    for (const ChangeLog::Entry& e : d->log.entries()) {
        if (!e.alive)
            continue;
        Change c;
        c.op = e.op;
        // An insert has no original row and a delete no current one: those entries hold kNoRow,
        // which must not be used to read the table.
        if (e.op != Change::Op::Insert)
            c.oldValues = d->table.rowValues(e.original);
        if (e.op != Change::Op::Delete)
            c.newValues = d->table.rowValues(e.current);
        cs.changes.push_back(std::move(c));
    }
    return cs;
}

Value ClientDataSet::deltaValue() const
{
    return Value::packet(encodeChangeSet(delta()));
}

void ClientDataSet::mergeChangeLog()
{
    // With a count of zero there may still be dead entries, left by inserts that were then
    // deleted, and they are cleared too.
    if (d->log.count() == 0 && d->log.entries().empty())
        return;
    // The rows keep their present values and no longer count as changed, so the next edit of one
    // takes those values as its new original.
    d->log.clear();
    // Rows drawn as not stored are stored now.
    d->notifyDataSetChanged();
}

ClientDataSet::UpdateStatus ClientDataSet::updateStatus() const
{
    return updateStatusAt(recNo());
}

ClientDataSet::UpdateStatus ClientDataSet::updateStatusAt(int recNo) const
{
    const qsizetype p = qsizetype(recNo) - 1;
    // Answered before asking for the storage row: a record being inserted has none and would pass
    // for Unmodified.
    if (d->state == DataSetState::Insert && p == d->pos)
        return UpdateStatus::Inserted;
    const qint64 row = d->storageRowAt(p);
    if (row < 0)
        return UpdateStatus::Unmodified;
    switch (d->log.statusOf(static_cast<quint32>(row))) {
    case ChangeLog::Status::Inserted:
        return UpdateStatus::Inserted;
    case ChangeLog::Status::Modified:
        return UpdateStatus::Modified;
    case ChangeLog::Status::Unmodified:
        break;
    }
    return UpdateStatus::Unmodified;
}

// Deleted rows have no visible position, so updateStatusAt cannot report them; this is the way to
// learn of them.
bool ClientDataSet::hasPendingDeletes() const
{
    return d->log.hasDeletes();
}

// ---------------------------- controls ----------------------------

void ClientDataSet::disableControls()
{
    ++d->disabled;
}

void ClientDataSet::enableControls()
{
    // Calls nest: after two disables, the first enable does nothing and the second sends the
    // notices. An extra enable is ignored, so the count does not go below zero.
    if (d->disabled == 0 || --d->disabled > 0)
        return;
    const bool state = d->pendingState;
    const bool data = d->pendingData || d->pendingState;
    // The flags are cleared before notifying, so that a handler which disables controls again can
    // set them anew without losing its notices.
    d->pendingState = d->pendingData = false;
    if (state)
        d->notifyState();
    if (data)
        d->notifyDataSetChanged();
}

void ClientDataSet::attachSource(DataSource* ds)
{
    // Null is ignored, and so is a source already attached, which would otherwise be notified
    // twice.
    if (ds && std::find(d->sources.begin(), d->sources.end(), ds) == d->sources.end())
        d->sources.push_back(ds);
}

void ClientDataSet::detachSource(DataSource* ds)
{
    d->sources.erase(std::remove(d->sources.begin(), d->sources.end(), ds), d->sources.end());
}

} // namespace qrv::core
