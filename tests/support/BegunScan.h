#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "RVL/Device/Scanner.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"

namespace qel::test {

// A scan as the scan task runs it, begun with the stops' `mark` taken when
// the user started it: BeginScan, Connect, its state, InitScan, steps until
// the walk ends, FinishScan while connected, Disconnect. `at` is called at
// "begun", "connected", "initialized" and "finishing". The scan's failure;
// empty when it ran to its end.
inline std::string RunBegunScan(Scanner& arm, std::uint64_t mark, const ScannerParameters& parameters,
                                const std::function<void(std::string_view)>& at,
                                std::chrono::seconds patience = std::chrono::seconds(60))
{
    std::string failure;
    const auto fail = [&failure](const std::exception& e) {
        if (failure.empty())
            failure = e.what();
    };
    try
    {
        arm.BeginScan(mark);
        at("begun");
        arm.Connect();
        at("connected");
        const auto state = parameters.CreateState();
        arm.RestoreState(state.get());
        arm.InitScan();
        at("initialized");
        const auto limit = std::chrono::steady_clock::now() + patience;
        while (arm.NextScanPosition() != ScanStatus::Finished)
            if (std::chrono::steady_clock::now() > limit)
                throw std::runtime_error("the walk never ended");
        at("finishing");
    }
    catch (const std::exception& e)
    {
        fail(e);
    }
    try
    {
        if (arm.IsConnected())
            arm.FinishScan();
    }
    catch (const std::exception& e)
    {
        fail(e);
    }
    arm.Disconnect();
    return failure;
}

} // namespace qel::test
