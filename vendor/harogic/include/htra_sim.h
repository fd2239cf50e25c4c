#pragma once

// Control surface of the simulated analyzer library, for tests: what the
// network and the device answer, and what the library saw.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace htrasim {

struct Sweep
{
    int status = 0; // 0, a warning, -304 (not ready) or an error
    std::vector<double> frequencies; // Hz; copied up to the trace points
    std::vector<float> amplitudes;   // dBm
};

struct Script
{
    std::vector<std::array<std::uint8_t, 4>> networkDevices;
    int listStatus = 0;
    // The devices present: Device_List reports them and Device_Open opens
    // only these. Empty (the default) means no device at all.
    std::vector<std::uint8_t> listedIndices;
    int openStatus = 0;
    bool openGivesHandle = true;
    std::uint64_t uid = 0x1122334455667788ULL;
    int queryStatus = 0;
    int profileStatus = 0;
    int configurationStatus = 0;
    double sweepTime = 0.01;   // seconds, written into the applied profile
    std::int32_t tracePoints = 0;
    // Answered in order by SWP_GetFullSweep; once used up, every call
    // answers -304 (no sweep ready).
    std::vector<Sweep> sweeps;
};

struct Record
{
    int listings = 0;
    int opens = 0;
    int closes = 0;
    int sweepCalls = 0;
    // Calls that came with a handle that was closed or never opened.
    int staleHandleCalls = 0;
    std::array<std::uint8_t, 40> lastOpenConfig{};
    std::array<std::uint8_t, 40> lastListConfig{};
    int lastOpenIndex = -1;
    std::vector<std::uint8_t> lastProfile; // as given to SWP_Configuration
    std::vector<void*> closedHandles;
};

// Replaces the script and clears the record; open handles stay valid.
void Reset(const Script& script);
// Appends sweeps to the pending ones.
void QueueSweeps(const std::vector<Sweep>& sweeps);
Record GetRecord();
// Handles currently open.
int OpenHandleCount();

} // namespace htrasim
