#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The VISA resources the user added by hand, for instruments the VISA
// search does not report. The GUI thread replaces the list while the device
// loader copies it from its own thread: one lock guards it, and the list is
// only ever copied or replaced whole.
class ManualVisaAddresses
{
public:
    std::vector<std::string> Get() const;
    void Replace(std::vector<std::string> addresses);

    // Reads the file: one address per "\n"-ended line, blank lines skipped,
    // nothing trimmed (a "\r" of another system's line end stays). A missing
    // or unreadable file gives an empty list.
    void Load(std::string_view path);
    // Writes every address followed by "\n" into a temporary file beside the
    // target and renames it over the target, so that a reader (our VISA
    // library's search reads the same file) never sees half a list. Any
    // failure is ignored; the list in memory stays.
    void Save(std::string_view path) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_addresses;
};

std::vector<std::string> ParseVisaAddresses(std::string_view content);
std::string FormatVisaAddresses(const std::vector<std::string>& addresses);

// The searched resources and the manual ones, sorted, each once.
std::vector<std::string> MergeVisaResources(std::vector<std::string> found, const std::vector<std::string>& manual);

// The VISA library name a stored preference stem stands for ("agvisa32",
// "nivisa64", "none"; empty for the default search). An unknown stem
// stands for itself, so that it matches no library, as before.
std::string VisaLibraryForPreference(std::string_view stem);

} // namespace qel
