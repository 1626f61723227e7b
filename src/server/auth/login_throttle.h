#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qrv::server {

// Failed logins, counted so that guessing stays slow without locking the owner out.
//
// An attempt from a client that proved itself before (it presents a device token an earlier
// successful login of the operator gave it) is braked by its own failures only, per (operator,
// device). Any other attempt is braked per (operator, address), per address and per operator, the
// account-wide brake that attacks from ever new addresses run into. After `freeFailures` failures
// (`freePeerFailures` per address, which may be an office's shared one) each attempt must wait: 1 s,
// doubling on every further failure, up to `maxDelay`.
//
// An attempt that may go on counts as a failure at once, and a success takes it back: attempts at
// the same moment cannot all slip through when a wait ends. An attempt a brake refuses counts as a
// failure of its own address and (operator, address) (of its device, for a known one): it does not
// prolong the wait under way, but the wait after the next failure doubles once more for each, so
// hammering a brake costs the hammerer, never the operator's other clients. Entries left alone for a while
// are dropped, so the table stays bounded.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit LoginThrottle(int freeFailures = 5, int freePeerFailures = 20,
                           std::chrono::seconds maxDelay = std::chrono::seconds(60));

    struct Attempt {
        std::string operatorCode;
        std::string peer;
        std::string device; // the device token's hash when it is one of the operator's; else empty
    };
    // How long the attempt must still wait (zero: it may go on, and is counted as failed until
    // succeeded() is called for it).
    std::chrono::milliseconds admit(const Attempt& a, Clock::time_point now = Clock::now());
    // The password was right: the attempt's failures are forgotten (the operator's too, unless it
    // came from a known device: the owner's logins must not hand an attacker fresh free guesses).
    void succeeded(const Attempt& a);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point blockedUntil;
        Clock::time_point lastFailure;
    };
    using Table = std::unordered_map<std::string, Entry>;
    // arm: the failure sets the wait at once (else it only lengthens the next one).
    void count(Table& table, const std::string& key, int free, Clock::time_point now, bool arm);
    std::chrono::milliseconds remaining(const Table& table, const std::string& key,
                                        Clock::time_point now) const;
    void prune(Table& table, Clock::time_point now);

    int m_free, m_freePeer;
    std::chrono::seconds m_maxDelay;
    std::mutex m_mutex;
    Table m_byOperator, m_byPeer, m_byOperatorPeer, m_byDevice;
};

} // namespace qrv::server
