#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RVL/Device/Scanner/Linkora/LinkoraUsb.h"

namespace qel::test {

// In-memory Linkora adapter boards behind the USB seam. Each board answers
// the commands '2', 'c', '5', '6' and '0' at once; faults are scripted per
// command. Every request the driver writes is kept for the test to read.
class LinkoraBoardSimulator : public LinkoraUsb
{
public:
    enum class Fault
    {
        None,
        Silent,      // the reply never comes: the read times out
        WrongEcho,   // the reply begins with another byte
        ShortReply,  // only the first byte of the reply comes
        WriteFails,  // the request does not go out
        BadStatus,   // '6' only: the chunk's status byte is 0
    };

    struct Board
    {
        std::int32_t boardType = 45;
        std::uint16_t hardwareId = 0x1234;
        std::string record;
        // The length that '5' reports; the record's own size when unset.
        std::int64_t reportedLength = -1;
        bool pipeOpens = true;
        std::map<unsigned char, Fault> faults;
        // Requests as written, one string per write.
        std::vector<std::string> requests;
        // Whether the board's pipe is currently open.
        bool open = false;
    };

    // The board at the index (created on first use); boards are present
    // from index 0 up to the highest one touched.
    Board& At(int index);
    int BoardCount() const;

    OpenResult Open(int deviceIndex) override;

    // Requests of one command byte that a board received, in order.
    std::vector<std::string> Requests(int index, unsigned char command);

private:
    class Pipe;
    friend class Pipe;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Board>> m_boards;
};

} // namespace qel::test
