/*
 * Stands in for an audio device by letting chunks expire in the time their sound would have taken.
 * Queue appends a piece, Update retires those whose time is up, and NextCheck tells when the front
 * one ends. Only the front piece is timed, from headStart_; the others wait behind it. Samples
 * handed always equal those played plus those unplayed.
 */
#include "platform/pcm_output.h"

#include <algorithm>
#include <deque>

namespace tav {

namespace {

class ClockOutput : public PcmOutput {
public:
    explicit ClockOutput(int sampleRate) : rate_(sampleRate) {}

    void Queue(int channel, const int16_t*, size_t count) override {
        // Retires finished pieces first, so that a queue that has run out counts as empty and the
        // new piece starts now.
        Update();
        if (pieces_.empty()) headStart_ = Clock::now();
        pieces_.push_back({channel, count});
        handed_ += count;
        unplayed_ += count;
    }

    void Update() override {
        Clock::time_point now = Clock::now();
        while (!pieces_.empty() && now >= headStart_ + Length(pieces_.front().count)) {
            // Advances by the piece's length rather than to now, so a late Update adds no delay to
            // the pieces behind.
            headStart_ += Length(pieces_.front().count);
            played_ += pieces_.front().count;
            unplayed_ -= pieces_.front().count;
            pieces_.pop_front();
        }
    }

    bool Holds(int channel) const override {
        return std::any_of(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.channel == channel; });
    }

    bool HoldsAny() const override { return !pieces_.empty(); }

    size_t Unplayed() const override { return unplayed_; }

    void Drop(int channel) override {
        Update();
        if (!Holds(channel)) return;
        bool headDropped = pieces_.front().channel == channel;
        std::deque<Piece> kept;
        for (const Piece& piece : pieces_) {
            if (piece.channel == channel) {
                // Dropped samples count as played, which keeps the totals in step.
                played_ += piece.count;
                unplayed_ -= piece.count;
            } else {
                kept.push_back(piece);
            }
        }
        pieces_.swap(kept);
        // The next piece starts now; if another channel's piece was in front, it keeps its elapsed
        // time.
        if (headDropped) headStart_ = Clock::now();
    }

    Clock::time_point NextCheck() const override {
        if (pieces_.empty()) return Clock::time_point::max();
        return headStart_ + Length(pieces_.front().count);
    }

    StreamPosition Position() override {
        Update();
        return {handed_, played_, 0};
    }

private:
    struct Piece {
        int channel;
        size_t count;
    };

    Clock::duration Length(size_t count) const {
        // At 22050 Hz, 2205 samples last 100 ms. The rate divides, so it must not be zero.
        return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(count * 1000000000ull / rate_));
    }

    int rate_;
    std::deque<Piece> pieces_;
    Clock::time_point headStart_;
    uint64_t handed_ = 0;
    uint64_t played_ = 0;
    size_t unplayed_ = 0;
};

}  // namespace

std::unique_ptr<PcmOutput> MakeClockOutput(int sampleRate) { return std::make_unique<ClockOutput>(sampleRate); }

}  // namespace tav
