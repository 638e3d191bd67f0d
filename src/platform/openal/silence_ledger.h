#pragma once
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace tav {

// Who of an output's clients fell quiet when, and from that whether what is
// buffered for the listener can be thrown away without cutting a sound short.
// Plain bookkeeping: the output serializes the calls and tells its pauser
// when everyone fell quiet (AllQuietFrom).
class SilenceLedger {
public:
    using Clock = std::chrono::steady_clock;

    // The client sounds from now until it says otherwise. True when nothing
    // at all was to be heard any more before it (see Silent).
    bool Sounding(const void* client) {
        const bool silent = SilentBesides(nullptr);
        quietFrom_[client] = Clock::time_point::max();
        return silent;
    }

    // Nothing of the client sounds after `last` (which may lie ahead: a wave
    // that ends later).
    void QuietFrom(const void* client, Clock::time_point last) { quietFrom_[client] = last; }

    // The client is gone: it no longer counts.
    void Forget(const void* client) { quietFrom_.erase(client); }

    // Whether what is buffered can be thrown away: every client other than
    // `client` fell quiet at least the buffer's length ago or before the last
    // cut, and `client` itself has nothing more to sound. Always false before
    // SetHeardAfter (an output that cannot throw its buffer away).
    bool Silent(const void* client) const {
        if (!heardAfter_) return false;
        auto own = quietFrom_.find(client);
        if (own != quietFrom_.end() && own->second > Clock::now()) return false;
        return SilentBesides(client);
    }

    // Sounds end this long after their clients say they fell quiet: the
    // buffer between the mixer and the listener.
    void SetHeardAfter(Clock::duration latency) { heardAfter_ = latency; }

    // What was buffered has been thrown away: whoever was quiet by now has
    // nothing left to be heard.
    void NoteCut() { lastCut_ = Clock::now(); }

    // From when every client is quiet: none while one sounds, the distant
    // past when there are no clients.
    std::optional<Clock::time_point> AllQuietFrom() const {
        Clock::time_point last = Clock::time_point::min();
        for (const auto& [client, from] : quietFrom_) {
            if (from == Clock::time_point::max()) return std::nullopt;
            last = std::max(last, from);
        }
        return last;
    }

private:
    bool SilentBesides(const void* client) const {
        if (!heardAfter_) return false;
        const Clock::time_point heard = std::max(Clock::now() - *heardAfter_, lastCut_);
        return std::all_of(quietFrom_.begin(), quietFrom_.end(),
                           [&](const auto& entry) { return entry.first == client || entry.second <= heard; });
    }

    std::map<const void*, Clock::time_point> quietFrom_;
    std::optional<Clock::duration> heardAfter_;
    Clock::time_point lastCut_ = Clock::time_point::min();
};

}  // namespace tav
