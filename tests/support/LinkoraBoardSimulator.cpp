#include "support/LinkoraBoardSimulator.h"

#include <algorithm>
#include <cstring>

namespace qel::test {
namespace {

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

class LinkoraBoardSimulator::Pipe final : public LinkoraPipe
{
public:
    Pipe(LinkoraBoardSimulator& owner, Board& board) : m_owner(owner), m_board(board) {}
    ~Pipe() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        m_board.open = false;
    }

    LinkoraTransfer Write(const void* buffer, std::size_t count, std::chrono::nanoseconds) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        const std::string request(static_cast<const char*>(buffer), count);
        if (request.empty())
            return 0;
        const auto command = static_cast<unsigned char>(request[0]);
        const Fault fault = FaultOf(command);
        if (fault == Fault::WriteFails)
            return std::unexpected(LinkoraPipeError{LinkoraPipeError::Kind::Failed, -1, "Input/Output Error"});
        m_board.requests.push_back(request);
        if (fault == Fault::Silent)
            return count;
        std::string reply = Answer(request, fault);
        if (fault == Fault::WrongEcho && !reply.empty())
            reply[0] = static_cast<char>(reply[0] ^ 0x40);
        if (fault == Fault::ShortReply)
            reply.resize(std::min<std::size_t>(reply.size(), 1));
        m_pending.insert(m_pending.end(), reply.begin(), reply.end());
        return count;
    }

    LinkoraTransfer Read(void* buffer, std::size_t count, std::chrono::nanoseconds) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        if (m_pending.empty())
            return std::unexpected(LinkoraPipeError{LinkoraPipeError::Kind::TimedOut, -7, "Operation timed out"});
        const std::size_t n = std::min(count, m_pending.size());
        std::copy_n(m_pending.begin(), n, static_cast<char*>(buffer));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

private:
    Fault FaultOf(unsigned char command) const
    {
        const auto found = m_board.faults.find(command);
        return found == m_board.faults.end() ? Fault::None : found->second;
    }

    std::string Answer(const std::string& request, Fault fault) const
    {
        std::string reply(1, request[0]);
        switch (request[0]) {
        case '2':
            PutLittleEndian(reply, static_cast<std::uint32_t>(m_board.boardType), 4);
            reply.push_back('\0');
            break;
        case 'c':
            PutLittleEndian(reply, m_board.hardwareId, 2);
            reply.push_back('\0');
            break;
        case '5': {
            const std::int64_t length = m_board.reportedLength >= 0 ? m_board.reportedLength
                                                                     : static_cast<std::int64_t>(m_board.record.size());
            PutLittleEndian(reply, static_cast<std::uint64_t>(length), 4);
            reply.push_back('\0');
            break;
        }
        case '6': {
            if (request.size() < 6)
                return {};
            const std::size_t at = static_cast<unsigned char>(request[1]) * 32u;
            const std::size_t size = std::min<std::size_t>(static_cast<unsigned char>(request[2]), 32);
            reply.push_back('\0');
            reply.push_back(fault == Fault::BadStatus ? '\0' : '\1');
            std::string data(32, '\xEE');
            if (at < m_board.record.size())
                std::copy_n(m_board.record.begin() + static_cast<std::ptrdiff_t>(at),
                            std::min(size, m_board.record.size() - at), data.begin());
            reply += data;
            reply.push_back('\0');
            break;
        }
        case '0':
            break;
        default:
            return {};
        }
        return reply;
    }

    LinkoraBoardSimulator& m_owner;
    Board& m_board;
    std::deque<char> m_pending;
};

LinkoraBoardSimulator::Board& LinkoraBoardSimulator::At(int index)
{
    std::lock_guard lock(m_mutex);
    while (static_cast<int>(m_boards.size()) <= index)
        m_boards.push_back(std::make_unique<Board>());
    return *m_boards[static_cast<std::size_t>(index)];
}

int LinkoraBoardSimulator::BoardCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_boards.size());
}

LinkoraUsb::OpenResult LinkoraBoardSimulator::Open(int deviceIndex)
{
    std::lock_guard lock(m_mutex);
    OpenResult result;
    if (deviceIndex < 0 || deviceIndex >= static_cast<int>(m_boards.size()))
        return result;
    Board& board = *m_boards[static_cast<std::size_t>(deviceIndex)];
    result.found = true;
    if (board.pipeOpens && !board.open) {
        board.open = true;
        result.pipe = std::make_unique<Pipe>(*this, board);
    }
    return result;
}

std::vector<std::string> LinkoraBoardSimulator::Requests(int index, unsigned char command)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> found;
    if (index < 0 || index >= static_cast<int>(m_boards.size()))
        return found;
    for (const std::string& request : m_boards[static_cast<std::size_t>(index)]->requests)
        if (!request.empty() && static_cast<unsigned char>(request[0]) == command)
            found.push_back(request);
    return found;
}

} // namespace qel::test
