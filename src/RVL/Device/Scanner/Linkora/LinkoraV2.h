#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <boost/system/error_code.hpp>

#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2State.h"
#include "RVL/Device/Scanner/Linkora/TravixFrame.h"
#include "qel/UUID.h"

namespace qel {

class TravixR;
struct TravixNetwork;

// The Travix scanner through its second-generation adapter, which speaks
// the Travix R protocol. Scanners outside one hardware-id range make the
// interleaved second pass themselves (motorized); for the others the user
// moves the board by one row.
class LinkoraV2 : public Scanner
{
public:
    explicit LinkoraV2(std::unique_ptr<TravixR> transport);
    ~LinkoraV2() override;

    // One new adapter per board found, in discovery order.
    static std::vector<std::unique_ptr<LinkoraV2>> DiscoverDevices();
    static std::vector<std::unique_ptr<LinkoraV2>> DiscoverDevices(const TravixNetwork& network);

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override;
    bool CheckConnection() override;
    // Throws Error when the hardware id cannot be read.
    void QueryInfo() override;

    void InitScan() override;
    void FinishScan() override;
    ScanStatus NextScanPosition() override;
    std::array<float, 3> GetCurrentPosition() override { return m_position; }
    int GetPhase() override { return m_state.row % 2 + 1; }
    std::optional<CellId> GetCellId() override;
    ScannerState* GetState() override { return &m_state; }
    const ScannerState* GetState() const override { return &m_state; }
    void RestoreState(const ScannerState* state) override;
    bool IsMotorized() const override { return m_motorized; }

    UUID GetUUID();
    bool SwitchProbe(int row, int column, int count, int subIndex, int shift);
    boost::system::error_code ReadIdentity(TravixIdentity& identity);
    TravixR& Transport() noexcept { return *m_transport; }

    static constexpr int Columns = 42;
    static constexpr int Rows = 29;

private:
    LinkoraV2State m_state;
    std::unique_ptr<TravixR> m_transport;
    std::array<float, 3> m_position{};
    // Until a board says otherwise it makes its own second pass: that asks
    // nothing of the user.
    bool m_motorized = true;
};

// Frees what DiscoverDevices returned; entries already taken are null.
void DeleteDeviceList(std::vector<std::unique_ptr<LinkoraV2>>& devices);

} // namespace qel
