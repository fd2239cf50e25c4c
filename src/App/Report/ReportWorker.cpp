/*
 * Runs a producer and consumer pair around one document. The owner queues entries under the mutex,
 * and the thread started by the constructor takes them off one at a time, writes them and saves
 * the file once the queue is empty and finishing was asked for. The outcome is handed back through
 * the done flag.
 */
#include "App/Report/ReportWorker.h"

#include "RVL/App/Word/WordAutomation.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <utility>

namespace qel {

namespace {

// A part of the document that fails is left out rather than ending the
// report: what was written still gets saved.
template <class Write>
void Guarded(Write&& write)
{
    try
    {
        write();
    }
    catch (const std::exception& error)
    {
        LogError("Report: a part of the document could not be written: {}", error.what());
    }
}

} // namespace

// The writer keeps a reference to the document, so m_word has to be declared, and thus
// initialised, before it.
ReportWorker::ReportWorker(std::unique_ptr<WordAutomation> word, std::filesystem::path folder, ReportTitleText title)
    : m_word(std::move(word)), m_writer(*m_word), m_folder(std::move(folder)), m_title(std::move(title))
{
    m_thread = std::thread([this] { Run(); });
}

ReportWorker::~ReportWorker()
{
    // Without this the thread would wait for further entries and the join would never return.
    Finish();
    if (m_thread.joinable())
        m_thread.join();
}

void ReportWorker::AddEntry(ReportEntryText text, std::vector<Image> pictures)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        m_entries.push_back({std::move(text), std::move(pictures)});
        ++m_handedOver;
    }
    m_changed.notify_one();
}

void ReportWorker::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        m_finishing = true;
    }
    m_changed.notify_one();
}

void ReportWorker::Run()
{
    Guarded([&] { m_writer.WriteTitlePage(m_title); });
    for (;;)
    {
        Entry entry;
        {
            std::unique_lock lock(m_mutex);
            // The queue is looked at before the flag, so entries still waiting when Finish is
            // called are written first; an empty queue after the wait means finishing.
            m_changed.wait(lock, [&] { return !m_entries.empty() || m_finishing; });
            if (m_entries.empty())
                break;
            entry = std::move(m_entries.front());
            m_entries.pop_front();
        }
        // Outside the lock, so AddEntry need not wait while a document part is written.
        Guarded([&] { m_writer.WriteEntry(entry.text, entry.pictures); });
        // Counts an entry that failed as well, so the number waiting still comes down to zero.
        ++m_written;
    }
    Guarded([&] { Save(); });
    // Both are empty when Save was left by an exception that only Guarded caught.
    if (m_outcome.path.empty() && m_outcome.error.empty())
        m_outcome.error = fmt::format("The report could not be saved in \"{}\".", m_folder.string());
    // Set last: whoever reads true here also sees the finished m_outcome.
    m_done = true;
}

void ReportWorker::Save()
{
    try
    {
        fs::MakeDirectory(m_folder.string());
    }
    catch (const Error& error)
    {
        m_outcome.error = fmt::format("The report could not be saved in \"{}\": {}", m_folder.string(), error.what());
        LogError(m_outcome.error);
        return;
    }
    const std::filesystem::path path = ReportWriter::MakeReportPath(m_folder, std::chrono::system_clock::now());
    if (!m_word->Save(path))
    {
        // Logged where it failed.
        m_outcome.error = m_word->GetErrorText();
        return;
    }
    m_outcome.path = path.string();
    LogInfo("The report was saved as \"{}\".", m_outcome.path);
}

} // namespace qel
