#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace qel::test {

// Collects what the program logs while it lives (message text only, one
// line per entry) and restores the previous default logger afterwards.
// Threads may log while the test reads the text.
class LogCapture
{
public:
    LogCapture() : m_previous(spdlog::default_logger()), m_sink(std::make_shared<Sink>())
    {
        auto logger = std::make_shared<spdlog::logger>("rvl-test-capture", m_sink);
        logger->set_pattern("%v");
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(m_previous); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const { return m_sink->Text(); }
    bool Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }
    std::size_t Count(std::string_view text) const
    {
        const std::string all = Text();
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++count;
        return count;
    }

private:
    // The sink's own lock guards the text for writers and readers alike.
    class Sink : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        std::string Text()
        {
            std::lock_guard lock(mutex_);
            return m_text;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override
        {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            m_text.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

    private:
        std::string m_text;
    };

    std::shared_ptr<spdlog::logger> m_previous;
    std::shared_ptr<Sink> m_sink;
};

} // namespace qel::test
