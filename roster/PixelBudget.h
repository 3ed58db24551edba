#pragma once

#include <QtGlobal>
#include <condition_variable>
#include <mutex>

// The pixels of all photo checks in flight, bounded as a whole, in bytes: a check takes what it will hold at
// its peak (the decoded picture, its grey, turned or cropped copies, the detector's scaled copy and features)
// before decoding, and waits while others hold the budget. A check larger than the whole budget waits until it
// runs alone.
class PixelBudget {
public:
    explicit PixelBudget(qint64 pixels);

    class Lease {
    public:
        Lease(PixelBudget& budget, qint64 pixels);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

    private:
        PixelBudget& m_budget;
        qint64 m_pixels;
    };

    // The one all checks share (photo_pixels_in_flight, default 256 million).
    static PixelBudget& shared();

    qint64 inUse() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    const qint64 m_total;
    qint64 m_used = 0;
};
