/*
 * Answers the scanner interface from three constructor values, without touching a device.
 * Connecting succeeds but leaves it reporting itself as not connected, and the first request for a
 * scan position already ends the scan.
 */
#pragma once

#include <array>
#include <string>
#include <utility>

#include "GUI/Positioner/PositionerKind.h"
#include "RVL/Device/Scanner.h"

namespace qel::test {

// A registered positioner of a chosen kind that needs no hardware.
class FakeScanner : public Scanner
{
public:
    FakeScanner(std::string serialNumber, PositionerKind kind, bool motorized = true)
        : m_serial(std::move(serialNumber)), m_kind(kind), m_motorized(motorized)
    {
    }
    bool Connect() override { return true; }
    void Disconnect() override {}
    bool IsConnected() override { return false; }
    // The base class's model, manufacturer and serial are filled in only here; until then the
    // constructor's serial number is held in m_serial.
    void QueryInfo() override
    {
        model = "Test positioner";
        manufacturer = "Test";
        serial = m_serial;
    }
    ScanStatus NextScanPosition() override { return ScanStatus::Finished; }
    std::array<float, 3> GetCurrentPosition() override { return {}; }
    ScannerState* GetState() override { return nullptr; }
    const ScannerState* GetState() const override { return nullptr; }
    void RestoreState(const ScannerState*) override {}
    bool IsMotorized() const override { return m_motorized; }
    PositionerKind GetKind() const { return m_kind; }

private:
    std::string m_serial;
    PositionerKind m_kind;
    bool m_motorized;
};

} // namespace qel::test
