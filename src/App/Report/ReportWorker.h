#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "App/Report/ReportWriter.h"
#include "RVL/Image/Image.h"

namespace qel {

class WordAutomation;

// Writes a report's document on a thread of its own, so that the thread
// that hands it the report stays free for the user while pictures are
// encoded and the file is written: the title page, the entries in the
// order they are handed over, then the file in the reports folder. It reads
// nothing but what it is handed and owns its document from construction
// on, so it outlives the project and the window the report came from.
// Whatever was handed over is saved, also when the report ends early and
// when this goes before Finish was called. Its calls come from one thread.
class ReportWorker
{
public:
    // How the document ended.
    struct Outcome
    {
        // Where it was saved; empty when it could not be.
        std::string path;
        // Why it could not be saved, naming the file or folder.
        std::string error;
    };

    // `word` holds the document to write into (after AddDocument); it is
    // saved into `folder`, made when missing. Throws std::system_error when
    // the system has no thread to give.
    ReportWorker(std::unique_ptr<WordAutomation> word, std::filesystem::path folder, ReportTitleText title);
    // Finishes, then waits until the document is saved.
    ~ReportWorker();
    ReportWorker(const ReportWorker&) = delete;
    ReportWorker& operator=(const ReportWorker&) = delete;

    // One whole entry, after those handed over before. Nothing is taken
    // after Finish.
    void AddEntry(ReportEntryText text, std::vector<Image> pictures);
    // Saves the document once every entry handed over is written; the
    // outcome is logged. Later calls do nothing.
    void Finish();

    // Entries written into the document, and entries handed over but not yet
    // written.
    std::size_t GetEntriesWritten() const noexcept { return m_written.load(); }
    std::size_t GetEntriesWaiting() const noexcept { return m_handedOver - m_written.load(); }
    // The document is saved, or could not be.
    bool IsDone() const noexcept { return m_done.load(); }
    // Once IsDone.
    const Outcome& GetOutcome() const noexcept { return m_outcome; }
    // The document, once IsDone.
    const WordAutomation& GetWord() const noexcept { return *m_word; }

private:
    struct Entry
    {
        ReportEntryText text;
        std::vector<Image> pictures;
    };

    void Run();
    void Save();

    std::unique_ptr<WordAutomation> m_word;
    ReportWriter m_writer;
    const std::filesystem::path m_folder;
    const ReportTitleText m_title;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_entries; // under m_mutex
    bool m_finishing = false;    // under m_mutex

    std::size_t m_handedOver = 0;
    std::atomic<std::size_t> m_written{0};
    std::atomic<bool> m_done{false};
    Outcome m_outcome;

    // Last, so that it starts after and is joined before what it reads.
    std::thread m_thread;
};

} // namespace qel
