/*
 * Drives the scanner by short commands over the adapter's pipe. Commands go through Exchange,
 * which checks the reply's size and its echoed first byte; Read and Write below it turn pipe
 * errors into log entries and zero counts. Connect opens the pipe and asks for the board type,
 * QueryInfo fills in the identity, and NextScanPosition switches to the next selected cell.
 * m_state holds the walk's counters, from which position, phase and cell identifier are computed,
 * so these describe the cell where the walk last stopped.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraV1.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Linkora/LinkoraUsb.h"
#include "RVL/Util/String.h"
#include "qel/RecordCipher.h"

namespace qel {
namespace {

constexpr unsigned char BoardTypeCommand = '2';
constexpr unsigned char HardwareIdCommand = 'c';
constexpr unsigned char RecordLengthCommand = '5';
constexpr unsigned char RecordChunkCommand = '6';
constexpr unsigned char SwitchCellCommand = '0';

constexpr float CellPitch = 0.0075f;
constexpr std::string_view CellKey = "Travix";
constexpr std::string_view SwitchError =
    "There was a problem switching cells, please check the adapter to scanner connection";

unsigned char Checksum(const unsigned char* bytes, std::size_t count)
{
    unsigned int sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<unsigned char>(sum & 0xFF);
}

// Assembled byte by byte, so the host's byte order does not matter: 2D 00 00 00 gives 45.
std::uint32_t LittleEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void LogTransferError(const LinkoraPipeError& error, std::string_view operation, bool write)
{
    switch (error.kind) {
    case LinkoraPipeError::Kind::TimedOut:
        LogError(fmt::format("Error communicating with Travix: {} operation timed out", operation));
        break;
    case LinkoraPipeError::Kind::EndOfFile:
        // A board that went away shows up as a failed write; a read just
        // comes back empty.
        if (write)
            LogError(fmt::format("Error communicating with Travix: ({}) {}", error.code, error.text));
        break;
    case LinkoraPipeError::Kind::Failed:
        if (write)
            LogError(fmt::format("Error communicating with Travix: ({}) {}", error.code, error.text));
        break;
    }
}

} // namespace

LinkoraV1::LinkoraV1(int deviceIndex) : LinkoraV1(deviceIndex, CreateLinkoraUsb()) {}

LinkoraV1::LinkoraV1(int deviceIndex, std::shared_ptr<LinkoraUsb> usb)
    : m_deviceIndex(deviceIndex), m_usb(std::move(usb))
{
}

// Defaulted here because the header only forward-declares LinkoraPipe, and destroying the
// unique_ptr needs the full type.
LinkoraV1::~LinkoraV1() = default;

bool LinkoraV1::IsConnected()
{
    return m_pipe != nullptr;
}

bool LinkoraV1::Connect()
{
    if (IsConnected())
        return true;
    LinkoraUsb::OpenResult opened = m_usb->Open(m_deviceIndex);
    if (!opened.found)
        return false;
    // The pipe is null when the board is present but could not be opened; the queries below then
    // fail and boardType stays -1.
    m_pipe = std::move(opened.pipe);

    // With no valid answer the board type is unknown: -1 makes the warning
    // below say so rather than claim the adapter is off the board.
    std::int32_t boardType = -1;
    const unsigned char request[] = {BoardTypeCommand};
    unsigned char reply[6] = {};
    if (Exchange(request, sizeof request, reply, sizeof reply))
        boardType = static_cast<std::int32_t>(LittleEndian32(reply + 1));

    std::uint16_t unused = 0;
    QueryHardwareId(unused);

    if (boardType == 0)
        LogWarning("Travix adapter is not connected to the board");
    else if (boardType != ExpectedBoardType)
        LogWarning(fmt::format("Travix adapter connection may be loose (Type reported was {}, expected {})",
                               boardType, ExpectedBoardType));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

void LinkoraV1::Disconnect()
{
    m_pipe.reset();
}

std::size_t LinkoraV1::Read(void* buffer, std::size_t count, std::chrono::nanoseconds timeout)
{
    if (!m_pipe)
        return 0;
    const LinkoraTransfer result = m_pipe->Read(buffer, count, timeout);
    if (!result) {
        LogTransferError(result.error(), "read", false);
        return 0;
    }
    return *result;
}

std::size_t LinkoraV1::Write(const void* buffer, std::size_t count, std::chrono::nanoseconds timeout)
{
    if (!m_pipe)
        return 0;
    const LinkoraTransfer result = m_pipe->Write(buffer, count, timeout);
    if (!result) {
        LogTransferError(result.error(), "write", true);
        return 0;
    }
    return *result;
}

bool LinkoraV1::Exchange(const unsigned char* request, std::size_t requestSize, unsigned char* reply,
                         std::size_t replySize)
{
    // Without a pipe Write moves 0 bytes, so the exchange fails here. A reply that comes back
    // short also counts as a failure, and may leave the reply buffer partly filled.
    if (Write(request, requestSize, TransferTimeout) != requestSize)
        return false;
    return Read(reply, replySize, TransferTimeout) == replySize && reply[0] == request[0];
}

bool LinkoraV1::QueryHardwareId(std::uint16_t& id)
{
    const unsigned char request[] = {HardwareIdCommand};
    unsigned char reply[4] = {};
    if (!Exchange(request, sizeof request, reply, sizeof reply))
        return false;
    // Byte 0 is the echo; 0x34 in byte 1 and 0x12 in byte 2 give 0x1234. When the exchange fails,
    // id is left as it was.
    id = static_cast<std::uint16_t>(reply[1] | reply[2] << 8);
    return true;
}

std::string LinkoraV1::ReadInfoRecord()
{
    const unsigned char lengthRequest[] = {RecordLengthCommand};
    unsigned char lengthReply[6] = {};
    if (!Exchange(lengthRequest, sizeof lengthRequest, lengthReply, sizeof lengthReply))
        return {};
    const std::uint32_t length = LittleEndian32(lengthReply + 1);
    // The length comes from the board, so it is bounded before it sizes the buffer. The limit of
    // 2048 means at most 64 chunks, so the chunk number fits its byte.
    if (length > MaxRecordLength)
        return {};

    std::string record(length, '\0');
    for (std::uint32_t chunk = 0; chunk * ChunkSize < length; ++chunk) {
        // A 70-byte record is fetched as 32, 32 and 6 bytes, with 70, 38 and 6 remaining. Only the
        // low byte of the remainder is sent.
        const std::uint32_t remaining = length - chunk * ChunkSize;
        const std::uint32_t size = std::min(remaining, ChunkSize);
        unsigned char request[6] = {RecordChunkCommand, static_cast<unsigned char>(chunk & 0xFF),
                                    static_cast<unsigned char>(size), static_cast<unsigned char>(remaining & 0xFF),
                                    0, 0};
        request[5] = Checksum(request, 5);
        unsigned char reply[36] = {};
        if (!Exchange(request, sizeof request, reply, sizeof reply) || reply[2] == 0)
            return {};
        // The data follow three leading bytes. A chunk has at most 32, so the copy stays inside
        // the 36-byte reply, which is read in full even for a short last chunk.
        std::copy_n(reply + 3, size, record.begin() + chunk * ChunkSize);
    }
    // The last four bytes of the record are not part of the cipher text.
    if (length < 4)
        return {};
    std::string text;
    legacy::Decrypt(std::string_view(record).substr(0, length - 4), text);
    return text;
}

void LinkoraV1::QueryInfo()
{
    std::uint16_t id = 0;
    if (!QueryHardwareId(id))
        throw Error();
    // An unreadable record gives empty text and so an empty serial, whereas a failed hardware
    // query throws. The fields are views into text, which has to outlive them.
    const std::string text = ReadInfoRecord();
    const std::vector<std::string_view> fields = SplitString(text, ',');
    model = "Travix";
    manufacturer = "QEL Technologies";
    serial = fields.size() > 3 ? std::string(fields[3]) : std::string();
}

// Advances first and tests afterwards, along the columns and then to the next row, until it
// reaches a selected cell or runs out of rows. An orthogonal scan walks the grid twice and asks
// for the board to be moved down in between; any answer but GoOn ends the scan.
ScanStatus LinkoraV1::NextScanPosition()
{
    LinkoraV1State& s = m_state;
    for (;;) {
        ++s.column;
        if (s.column >= LinkoraV1Parameters::Columns) {
            s.column = 0;
            ++s.row;
            if (s.row >= LinkoraV1Parameters::Rows) {
                s.row = 0;
                if (s.secondPass || !s.parameters.IsOrthogonal())
                    return ScanStatus::Finished;
                if (PostTaskEvent(TaskEvent::MoveBoardDown, 0) != static_cast<std::int32_t>(TaskEventResponse::GoOn))
                    return ScanStatus::Finished;
                s.secondPass = true;
            }
        }
        // On the second pass row r stands for selected row r - 1. Row 0 gives -1, which
        // IsCellSelected rejects, so that row is passed over.
        const int cellRow = s.row - (s.secondPass ? 1 : 0);
        if (s.parameters.IsCellSelected(s.column, cellRow))
            break;
    }
    ++s.done;

    unsigned char request[4] = {SwitchCellCommand, static_cast<unsigned char>(s.row),
                                static_cast<unsigned char>(s.column), 0};
    // For row 2, column 5 the sum is 48 + 2 + 5 = 55.
    request[3] = Checksum(request, 3);
    unsigned char reply[1] = {};
    if (!Exchange(request, sizeof request, reply, sizeof reply))
        throw Error(SwitchError);
    return ScanStatus::Moved;
}

std::array<float, 3> LinkoraV1::GetCurrentPosition()
{
    // Positions are cell centres, so column 0 is at 0.00375. Taking one row off on the second pass
    // puts row 1 at 0.00375, where row 0 was on the first.
    const float shift = m_state.secondPass ? 1.0f : 0.0f;
    return {(static_cast<float>(m_state.column) + 0.5f) * CellPitch,
            (static_cast<float>(m_state.row) + 0.5f - shift) * CellPitch, 0.0f};
}

int LinkoraV1::GetPhase()
{
    // Even rows give 1 and odd rows 2. A selected cell of row 4 is measured from row 5 on the
    // second pass, so it gets phase 1 first and then phase 2.
    return m_state.row % 2 + 1;
}

std::optional<CellId> LinkoraV1::GetCellId()
{
    // Uses the adapter's own row, without the second pass's shift: row 1, column 0 is 42 on both
    // passes.
    return CellId{CellKey, m_state.row * LinkoraV1Parameters::Columns + m_state.column};
}

void LinkoraV1::RestoreState(const ScannerState* state)
{
    // A null pointer or a state of another type leaves m_state as it is.
    if (const auto* linkora = dynamic_cast<const LinkoraV1State*>(state))
        m_state = *linkora;
}

} // namespace qel
