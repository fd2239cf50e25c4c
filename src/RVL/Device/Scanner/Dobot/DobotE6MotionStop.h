#pragma once

#include <atomic>
#include <cstdint>

namespace qel {

// The stop of a motion that its holder never gives up: the scan's own moves.
inline const std::atomic<bool> E6NeverStopped{false};

// What ends one motion of the E6, however many moves it takes: its holder
// giving it up (a control panel closed, a map build stopped), or an
// emergency stop of the arm pressed after the motion began. The motion
// takes its stop when it begins, on the thread the emergency stop is
// pressed on where it can, so that a stop pressed after that is never
// undone by a move the motion sends later, whatever the user answers about
// the alarm the stop brings. A press of the operator after the stop begins
// a new motion, which moves again.
//
// It refers to the flags it was made from: they must outlive it.
class E6MotionStop
{
public:
    // Nothing ends it.
    E6MotionStop() = default;
    // Ended by `holder`, and by every emergency stop counted in `emergencyStops`
    // from now on.
    E6MotionStop(const std::atomic<bool>& holder, const std::atomic<std::uint64_t>& emergencyStops)
        : E6MotionStop(holder, emergencyStops, emergencyStops.load())
    {
    }
    // Ended by `holder`, and by every emergency stop counted past `seen`: a
    // motion that began earlier, when the count stood there.
    E6MotionStop(const std::atomic<bool>& holder, const std::atomic<std::uint64_t>& emergencyStops,
                 std::uint64_t seen)
        : m_holder(&holder), m_emergencyStops(&emergencyStops), m_seen(seen)
    {
    }

    // The same motion as one of its parts sees it, which its holder may give
    // up on its own: the emergency stops count from the motion's beginning.
    E6MotionStop WithHolder(const std::atomic<bool>& holder) const
    {
        E6MotionStop part = *this;
        part.m_holder = &holder;
        return part;
    }

    bool IsSet() const { return ByHolder() || ByEmergencyStop(); }
    bool ByHolder() const { return m_holder && m_holder->load(); }
    bool ByEmergencyStop() const { return m_emergencyStops && m_emergencyStops->load() != m_seen; }

private:
    const std::atomic<bool>* m_holder = nullptr;
    const std::atomic<std::uint64_t>* m_emergencyStops = nullptr;
    std::uint64_t m_seen = 0;
};

} // namespace qel
