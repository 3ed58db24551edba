/*
 * Keeps one running sum under a mutex: a Lease adds its amount when made, waiting until it fits,
 * and takes it off when destroyed.
 */
#include "roster/PixelBudget.h"

#include "base/AppSettings.h"

#include <algorithm>

PixelBudget::PixelBudget(qint64 pixels)
    : m_total(std::max<qint64>(pixels, 1))
{
}

PixelBudget& PixelBudget::shared()
{
    static PixelBudget budget(qint64(AppSettings::integer(QStringLiteral("photo_pixels_in_flight"))));
    return budget;
}

qint64 PixelBudget::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_used;
}

// With a total of 100, a request of 250 is cut to 100 and fits only once m_used is 0.
PixelBudget::Lease::Lease(PixelBudget& budget, qint64 pixels)
    : m_budget(budget)
    , m_pixels(std::min(std::max<qint64>(pixels, 0), budget.m_total))
{
    std::unique_lock lock(m_budget.m_mutex);
    m_budget.m_freed.wait(lock, [&] { return m_budget.m_used + m_pixels <= m_budget.m_total; });
    m_budget.m_used += m_pixels;
}

PixelBudget::Lease::~Lease()
{
    {
        std::lock_guard lock(m_budget.m_mutex);
        m_budget.m_used -= m_pixels;
    }
    // Waiters ask for different amounts, so each must test again.
    m_budget.m_freed.notify_all();
}
