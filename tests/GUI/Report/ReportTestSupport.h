#pragma once

// A project to report on, a task that holds one of its scans while it
// writes, and ways to read back what a report wrote.

#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/CombinedScanData.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/Report/ReportNodePropertiesPages.h"
#include "GUI/Views/ViewTestSupport.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Image/Image.h"
#include "support/SavePicture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// Joins the report pages to the node properties as the application does,
// their reports written into `reportsFolder`; the errors they show and the
// files they open are kept in `errors` and `opened`, which must outlive them.
inline void RegisterReportPagesKeeping(const std::string& reportsFolder, std::vector<std::string>& errors,
                                       std::vector<std::string>& opened)
{
    ReportNodePropertiesServices services;
    services.showError = [&errors](const std::string& message) { errors.push_back(message); };
    services.report.reportsFolder = reportsFolder;
    services.report.openFile = [&opened](const std::string& path) { opened.push_back(path); };
    services.report.showError = services.showError;
    RegisterReportNodePropertiesPages(services);
}

inline void UnregisterReportPages()
{
    NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::Comparison, {});
    NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::ReportGenerator, {});
}

// A finished combined scan: a spectrum over a board of 10 x 8 cells, its
// peaks shifted by `offset` dB.
inline std::shared_ptr<CombinedScanData> FinishedCombinedScan(float offset = 0.0f)
{
    auto data = std::make_shared<CombinedScanData>();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
        {
            FullScanMeasurement cell;
            cell.position = {(x + 0.5f) * kCell, (y + 0.5f) * kCell, 0.0f};
            cell.startFrequency = 1e8;
            cell.frequencyStep = 1e6;
            cell.amplitudes = {-70.0f, -40.0f + offset + static_cast<float>(x + y), -65.0f};
            cell.pointCount = cell.amplitudes.size();
            cell.UpdatePeak();
            data->AddMeasurement(std::move(cell), RepeatingBehavior::PeakHold);
        }
    data->SetStatus(ScanDataStatus::Complete);
    return data;
}

// Root
//   Board A (spatial): two scans        ids 1, 2
//     Board B (spatial): one scan       id 3
//   Sweep (S21): one sweep              id 4
//   Compare (comparison): scans 1 and 3 id 5
//   Report (report generator)
//   Empty (comparison without comparisons)
struct ReportProject
{
    ReportProject()
    {
        auto root = project.GetRoot();
        root->SetName("Root");
        boardA = std::make_shared<SpatialNode>(root);
        boardA->SetName("Board A");
        boardA->SetDescription("Top side");
        root->AddChild(boardA);
        boardB = std::make_shared<SpatialNode>(boardA);
        boardB->SetName("Board B");
        boardA->AddChild(boardB);
        sweep = std::make_shared<S21Node>(root);
        sweep->SetName("Sweep");
        root->AddChild(sweep);
        compare = std::make_shared<ComparisonNode>(root);
        compare->SetName("Compare");
        root->AddChild(compare);
        report = std::make_shared<ReportGeneratorNode>(root);
        report->SetName("Report");
        root->AddChild(report);
        empty = std::make_shared<ComparisonNode>(root);
        empty->SetName("Empty");
        root->AddChild(empty);

        scanA1 = boardA->AddEntry(Board(0), BoardOptions());
        scanA2 = boardA->AddEntry(Board(-6), BoardOptions());
        scanB = boardB->AddEntry(Board(3), BoardOptions());
        sweepScan = sweep->AddEntry(std::make_shared<VnaSweepScanData>(), nullptr);
        comparisonId = compare->AddComparison();
        compare->comparisons[comparisonId]->AddScanId(scanA1);
        compare->comparisons[comparisonId]->AddScanId(scanB);
    }

    // The lock a task holds while it writes into a board scan.
    static std::shared_mutex& BoardLock(const std::shared_ptr<SpatialNode>& node, std::uint64_t id)
    {
        return std::dynamic_pointer_cast<SpatialScanData>(node->GetScanData(id))->GetLock();
    }

    // A finished board scan, its levels shifted by `offset` dB.
    static std::shared_ptr<SpatialScanData> Board(float offset)
    {
        auto data = std::make_shared<SpatialScanData>();
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                data->AddMeasurement(Record({BoardLevel(x, y) + offset}, (x + 0.5f) * kCell, (y + 0.5f) * kCell),
                                     RepeatingBehavior::PeakHold);
        IScanData::CopyDeviceIdentity(data->scannerIdentity, "GridScan 2", "QEL", "G-17");
        IScanData::CopyDeviceIdentity(data->instrumentIdentity, "SIM-1000", "QEL Technologies", "SN0001");
        data->SetStatus(ScanDataStatus::Complete);
        return data;
    }

    Project project;
    std::shared_ptr<SpatialNode> boardA, boardB;
    std::shared_ptr<S21Node> sweep;
    std::shared_ptr<ComparisonNode> compare, empty;
    std::shared_ptr<ReportGeneratorNode> report;
    std::uint64_t scanA1 = 0, scanA2 = 0, scanB = 0, sweepScan = 0, comparisonId = 0;
};

// A task writing a scan: the scan's lock held from another thread, as while
// a measurement goes in, until Release. Whatever reads the scan waits. It
// lets go by itself after a minute, so that a run whose window thread waits
// for the scan still ends, and fails.
class ScanWriteHold
{
public:
    explicit ScanWriteHold(std::shared_mutex& lock)
        : m_thread([this, &lock] {
              std::unique_lock held(lock);
              m_held.set_value();
              m_released.wait_for(std::chrono::minutes(1));
          })
    {
        m_held.get_future().wait();
    }
    ~ScanWriteHold()
    {
        Release();
        m_thread.join();
    }
    ScanWriteHold(const ScanWriteHold&) = delete;
    ScanWriteHold& operator=(const ScanWriteHold&) = delete;

    void Release()
    {
        if (!m_done.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Every part of a .docx package by name.
inline std::map<std::string, std::string> Unzip(const std::string& path)
{
    std::map<std::string, std::string> parts;
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr)
    {
        ADD_FAILURE() << path << " does not open as a zip archive (code " << code << ")";
        return parts;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string bytes(stat.size, '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0))
        {
            EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
            zip_fclose(file);
        }
        parts[stat.name] = std::move(bytes);
    }
    zip_close(archive);
    return parts;
}

// Width and height from a PNG's header.
inline std::pair<int, int> PngSize(const std::string& png)
{
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return {0, 0};
    const auto word = [&](std::size_t at) {
        return static_cast<int>((static_cast<unsigned char>(png[at]) << 24) |
                                (static_cast<unsigned char>(png[at + 1]) << 16) |
                                (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]));
    };
    return {word(16), word(20)};
}

inline std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Keeps what the screen shows of the window when RVL_SAVE_PICTURES names a
// folder.
inline void SaveShot(wxWindow* window, const std::string& name)
{
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    {
        wxMemoryDC memory(bitmap);
        wxWindowDC source(window);
        memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &source, 0, 0);
    }
    const wxImage shot = bitmap.ConvertToImage();
    Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
    std::memcpy(picture.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
    SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
}

} // namespace qel::test
