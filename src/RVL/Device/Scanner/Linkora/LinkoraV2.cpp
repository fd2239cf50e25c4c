/*
 * Walks a scan over the selected cells of the 42 x 29 board and drives the board through its
 * transport. Each request for a position advances the stored state to the next selected cell,
 * works out the point inside it and sends the switch command. Connecting reads the hardware id,
 * which decides who shifts the board for the second pass, so it has to come before the walk.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraV2.h"

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Linkora/TravixR.h"

namespace qel {
namespace {

constexpr float V2CellPitch = 0.0075f;
constexpr std::string_view Manufacturer = "R.U.V. Iduvozavirod";

const char* ModelOf(std::int16_t id)
{
    if (id < 4000)
        return "TravixR";
    if (id < 5000)
        return "Travix+";
    if (id < 6000)
        return "TravixR+";
    return "Travix";
}

} // namespace

LinkoraV2::LinkoraV2(std::unique_ptr<TravixR> transport) : m_transport(std::move(transport)) {}

// Defined here because the header only forward-declares TravixR, and destroying the unique_ptr
// needs the complete type.
LinkoraV2::~LinkoraV2() = default;

std::vector<std::unique_ptr<LinkoraV2>> LinkoraV2::DiscoverDevices()
{
    return DiscoverDevices(TravixNetwork{});
}

std::vector<std::unique_ptr<LinkoraV2>> LinkoraV2::DiscoverDevices(const TravixNetwork& network)
{
    std::vector<std::unique_ptr<LinkoraV2>> devices;
    for (auto& transport : TravixR::Discover(network))
        devices.push_back(std::make_unique<LinkoraV2>(std::move(transport)));
    return devices;
}

void DeleteDeviceList(std::vector<std::unique_ptr<LinkoraV2>>& devices)
{
    devices.clear();
    devices.shrink_to_fit();
}

UUID LinkoraV2::GetUUID()
{
    return m_transport->GetUUID();
}

bool LinkoraV2::Connect()
{
    if (IsConnected())
        return true;
    if (m_transport->Open())
        Disconnect();
    std::uint16_t id = 0;
    const auto error = m_transport->QueryInfo(id);
    // Only ids 4000 to 4999 need the user to move the board; an id that can't be read counts as
    // motorized.
    m_motorized = error || id < 4000 || id > 4999;
    return true;
}

void LinkoraV2::Disconnect()
{
    m_transport->Close();
}

bool LinkoraV2::IsConnected()
{
    return m_transport->IsOpen();
}

bool LinkoraV2::CheckConnection()
{
    // The transport returns an error code, which is true on failure, hence the negation.
    return !m_transport->CheckConnection();
}

void LinkoraV2::QueryInfo()
{
    std::uint16_t id = 0;
    if (m_transport->QueryInfo(id))
        throw Error();
    TravixIdentity identity;
    // A failed identity read is not fatal, unlike a failed id read: the serial number just becomes
    // a placeholder.
    serial = ReadIdentity(identity) ? std::string("UNASSIGNED") : identity.strings[0];
    model = ModelOf(static_cast<std::int16_t>(id));
    manufacturer = Manufacturer;
}

boost::system::error_code LinkoraV2::ReadIdentity(TravixIdentity& identity)
{
    return m_transport->ReadIdentity(identity);
}

void LinkoraV2::InitScan()
{
    (void)m_transport->StartScan();
}

void LinkoraV2::FinishScan()
{
    (void)m_transport->EndScan();
}

bool LinkoraV2::SwitchProbe(int row, int column, int count, int subIndex, int shift)
{
    const auto error = m_transport->SwitchProbe(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
                                                static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(subIndex),
                                                static_cast<std::uint8_t>(shift));
    if (error)
    {
        LogError("Failed to send switch probe command: {}", error.message());
        return false;
    }
    return true;
}

// Columns advance fastest, then rows, then the sub-position, so the whole board is crossed once
// per sub-position. With no cell selected the walk runs out and returns Finished.
ScanStatus LinkoraV2::NextScanPosition()
{
    auto& s = m_state;
    // Resolutions beyond the records' range walk as the nearest level.
    const int a = s.parameters.GetSubdivisions();
    int n = 0;
    while (true)
    {
        if (++s.column > Columns - 1)
        {
            s.column = 0;
            if (++s.row > Rows - 1)
            {
                s.row = 0;
                if (++s.subIndex >= a * a)
                {
                    s.subIndex = 0;
                    if (s.secondPass || !s.parameters.IsOrthogonal())
                        return ScanStatus::Finished;
                    s.secondPass = true;
                    // A board that can't shift itself waits on the user here; any nonzero answer
                    // ends the scan.
                    if (!m_motorized && PostTaskEvent(TaskEvent::MoveBoardDown, 0) != 0)
                        return ScanStatus::Finished;
                }
            }
        }
        n = s.row;
        // The second pass measures a neighbouring row: with the walk at row 4, a motorized board
        // measures row 5 and a hand-moved one row 3. The selection is tested for that row, and
        // rows off the grid are skipped.
        if (s.secondPass)
            n = m_motorized ? s.row + 1 : s.row - 1;
        if (n >= 0 && n < Rows && s.parameters.IsCellSelected(s.column, n))
            break;
    }
    ++s.done;
    const int r = s.subIndex / a;
    int q = s.subIndex % a;
    // Odd sub-rows run backwards, giving a serpentine path. With a = 2, sub-indices 0, 1, 2, 3
    // visit q = 0, 1, 1, 0, so sub-index 2 in column 3 has x = (0.75 + 3) * 0.0075 = 0.028125.
    if (r % 2 == 1)
        q = a - 1 - q;
    const float af = static_cast<float>(a);
    float x = ((static_cast<float>(q) + 0.5f) / af + static_cast<float>(s.column)) * V2CellPitch;
    float y = ((static_cast<float>(r) + 0.5f) / af + static_cast<float>(s.row)) * V2CellPitch;
    if (s.secondPass)
        y += m_motorized ? V2CellPitch : -V2CellPitch;
    m_position = {x, y, 0.0f};
    const int shift = s.secondPass && m_motorized ? 1 : 0;
    // The board gets the walked row and the plain sub-index; the shift flag alone tells it about
    // the second pass.
    if (SwitchProbe(s.row, s.column, a * a, s.subIndex, shift))
        return ScanStatus::Moved;
    throw Error("There was a problem switching cells, please check the scanner connection");
}

std::optional<CellId> LinkoraV2::GetCellId()
{
    // Row 2, column 5 gives 2 * 42 + 5 = 89; in the second pass this is still the walked row.
    return CellId{"Travix", m_state.row * Columns + m_state.column};
}

void LinkoraV2::RestoreState(const ScannerState* state)
{
    // The cast yields null for a null pointer or another scanner's state, and the current state
    // then stays.
    if (const auto* linkora = dynamic_cast<const LinkoraV2State*>(state))
        m_state = *linkora;
}

} // namespace qel
