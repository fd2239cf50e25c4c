#pragma once

#include <CharStream.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::gerber_impl {

// The code points of a layer from some point to its end, as the generated
// lexer reads them, without copying or decoding the text again for every
// stretch the lexer is run over. Indices count code points from the start
// of the stretch; it behaves as the runtime's own input stream does on the
// same code points. Either bytes of 7-bit text or decoded code points,
// after a prefix of 7-bit text that the stream reads first.
class GerberCharStream final : public antlr4::CharStream
{
public:
    GerberCharStream(std::string_view prefix, std::string_view ascii);
    GerberCharStream(std::string_view prefix, std::u32string_view codePoints);

    void consume() override;
    std::size_t LA(ssize_t i) override;
    ssize_t mark() override { return -1; }
    void release(ssize_t) override {}
    std::size_t index() override { return m_position; }
    void seek(std::size_t index) override;
    std::size_t size() override { return m_size; }
    std::string getSourceName() const override;
    std::string getText(const antlr4::misc::Interval& interval) override;
    std::string toString() const override;

    // The code point at an index before size(), without moving the stream.
    std::size_t At(std::size_t index) const
    {
        if (index < m_prefix.size())
            return static_cast<unsigned char>(m_prefix[index]);
        index -= m_prefix.size();
        return m_ascii ? static_cast<unsigned char>(m_bytes[index]) : static_cast<std::size_t>(m_codePoints[index]);
    }

private:
    std::string Text(std::size_t start, std::size_t count) const;

    std::string_view m_prefix;
    const char* m_bytes = nullptr;
    const char32_t* m_codePoints = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    bool m_ascii = false;
};

} // namespace qel::gerber_impl
