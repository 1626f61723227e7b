#include "framework/services/deflate_chunks.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <zlib.h>

namespace qrv::fw {

namespace {

constexpr size_t kWindow = 32768; // what a deflate may refer back to

} // namespace

DeflateChunks::DeflateChunks(int level, int inFlight, Write write)
    : m_level(level), m_inFlightMax(size_t(std::max(inFlight, 1))), m_write(std::move(write))
{
}

DeflateChunks::~DeflateChunks()
{
    for (auto& f : m_inFlight)
        f.wait(); // the workers read the chunks they hold
}

DeflateChunks::Packed DeflateChunks::pack(const std::string& input, const std::string& dictionary, int level,
                                          bool last)
{
    Packed out;
    out.size = input.size();
    out.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(input.data()), uInt(input.size())));
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    if (!dictionary.empty())
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()), uInt(dictionary.size()));
    // Room for what XML usually packs into; grown when a chunk packs worse.
    out.data.resize(input.size() / 4 + 4096);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = uInt(input.size());
    int rc = Z_OK;
    do {
        if (s.total_out == out.data.size())
            out.data.resize(out.data.size() * 2);
        s.next_out = reinterpret_cast<Bytef*>(out.data.data() + s.total_out);
        s.avail_out = uInt(out.data.size() - s.total_out);
        rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    } while (rc == Z_OK && (s.avail_out == 0 || (last && rc != Z_STREAM_END)));
    // (A sync flush that filled the buffer exactly has nothing left: its next call says Z_BUF_ERROR.)
    out.ok = last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR) && s.avail_in == 0;
    out.data.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

bool DeflateChunks::writeOldest()
{
    Packed p = m_inFlight.front().get();
    m_inFlight.pop_front();
    if (m_ok && p.ok && m_write(p.data.data(), p.data.size())) {
        m_crc = uint32_t(crc32_combine(m_crc, p.crc, z_off_t(p.size)));
    } else {
        m_ok = false;
    }
    return m_ok;
}

bool DeflateChunks::submit(std::string chunk, bool last)
{
    if (!m_ok)
        return false;
    if (m_inFlight.size() >= m_inFlightMax && !writeOldest())
        return false;
    m_size += chunk.size();
    std::string dictionary = std::move(m_window);
    m_window.assign(chunk, chunk.size() - std::min(chunk.size(), kWindow));
    if (chunk.size() < kWindow) // a short chunk: the window reaches into the one before
        m_window =
            dictionary.substr(dictionary.size() - std::min(dictionary.size(), kWindow - chunk.size())) +
            m_window;
    const int level = m_level;
    auto input = std::make_shared<const std::string>(std::move(chunk));
    auto job = [input, dictionary = std::make_shared<const std::string>(std::move(dictionary)), level, last] {
        return pack(*input, *dictionary, level, last);
    };
    try {
        m_inFlight.push_back(std::async(std::launch::async, job));
    } catch (const std::system_error&) { // no thread to be had: the chunk is packed here when written
        m_inFlight.push_back(std::async(std::launch::deferred, job));
    }
    // What is done already goes out now, so a slow disk is paid while the next chunk is made.
    while (!m_inFlight.empty() &&
           m_inFlight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        if (!writeOldest())
            return false;
    return true;
}

bool DeflateChunks::add(std::string chunk)
{
    return submit(std::move(chunk), false);
}

bool DeflateChunks::finish(std::string last)
{
    if (!submit(std::move(last), true))
        return false;
    while (!m_inFlight.empty())
        if (!writeOldest())
            return false;
    return m_ok;
}

} // namespace qrv::fw
