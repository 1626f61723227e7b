#pragma once
// A raw HTTP server on loopback, plain or TLS, for the channel's tests: it answers each request it
// reads with the next reply of a script, written in pieces of `piece` bytes, and then does with the
// connection what the reply says. When a connection ends on the client's side (or is left to the
// client by the reply), it watches whether the client closes it, and reports what it saw.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct ssl_ctx_st;

class ScriptedServer {
public:
    // What the server does with the connection after a reply.
    enum class Then {
        Serve,     // reads the next request on it
        Close,     // closes it (over TLS with a close_notify first)
        HalfClose, // ends its own side (over TLS with a close_notify first) and waits for the client's
        Wait,      // sends nothing more and waits for the client to close it
    };
    struct Reply {
        QByteArray bytes; // empty: no answer at all
        Then then = Then::Serve;
    };

    // certificateFile and keyFile make it a TLS server; without them it is plain.
    ScriptedServer(QList<Reply> replies, int piece, const QString& certificateFile = {},
                   const QString& keyFile = {});
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }
    int connections() const { return m_connections; }
    QList<QByteArray> requests() const;
    // What the server saw of the next connection it watched: true when the client closed it, false
    // when the client sent more on it or kept it open past the watch, or nothing was watched before
    // `timeout`.
    bool clientClosedNext(std::chrono::milliseconds timeout);

private:
    class Connection;
    void serve();
    void serveOn(Connection& c, int& next);
    bool readRequest(Connection& c, QByteArray& in, QByteArray& request);
    void report(bool closed);

    QList<Reply> m_replies;
    int m_piece;
    ssl_ctx_st* m_tls = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_connections = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_reported;
    QList<QByteArray> m_requests;
    std::deque<bool> m_closes;
    std::thread m_thread;
};
