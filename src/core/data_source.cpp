/*
 * Relays what happens in one data set to the registered links and the screen's handlers.
 * setDataSet() and the destructor keep the registration on both sides in step, and the data set
 * then drives the notify methods. Links are held as plain pointers and are not owned, so a link
 * has to be removed before it is destroyed.
 */
#include "data_source.h"

#include "client_data_set.h"

#include <algorithm>

namespace qrv::core {

namespace {

// Links may come and go while they are told something.
template <typename F> void forEachLink(const std::vector<DataLink*>& links, F f)
{
    // The copy keeps the loop valid when a callback adds or removes links. The search in the live
    // list skips a link removed earlier in the same round, whose pointer may already dangle; one
    // added meanwhile waits for the next round.
    const std::vector<DataLink*> copy = links;
    for (DataLink* l : copy)
        if (std::find(links.begin(), links.end(), l) != links.end())
            f(*l);
}

} // namespace

DataSource::DataSource(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
}

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->detachSource(this);
}

void DataSource::setDataSet(ClientDataSet* ds)
{
    if (ds == m_dataSet)
        return;
    // No data set counts as Inactive, so going from null to an inactive set reports no state
    // change, only dataSetChanged().
    const DataSetState before = m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
    if (m_dataSet)
        m_dataSet->detachSource(this);
    m_dataSet = ds;
    if (m_dataSet)
        m_dataSet->attachSource(this);
    const DataSetState after = m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
    if (after != before)
        notifyStateChanged();
    notifyDataSetChanged();
}

void DataSource::addLink(DataLink* link)
{
    if (link && std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void DataSource::removeLink(DataLink* link)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

// Links first, then the screen's handler: the handler sees the controls already up to date.
void DataSource::notifyStateChanged()
{
    forEachLink(m_links, [](DataLink& l) { l.stateChanged(); });
    if (OnStateChange)
        OnStateChange(*this);
}

void DataSource::notifyDataSetChanged()
{
    forEachLink(m_links, [](DataLink& l) { l.dataSetChanged(); });
    if (OnDataChange)
        OnDataChange(*this, nullptr);
}

void DataSource::notifyRecordMoved()
{
    forEachLink(m_links, [](DataLink& l) { l.recordMoved(); });
    if (OnDataChange)
        OnDataChange(*this, nullptr);
}

void DataSource::notifyRecordChanged(Field* field)
{
    forEachLink(m_links, [field](DataLink& l) { l.recordChanged(field); });
    if (OnDataChange)
        OnDataChange(*this, field);
}

void DataSource::notifyUpdateData()
{
    forEachLink(m_links, [](DataLink& l) { l.updateData(); });
}

} // namespace qrv::core
