#pragma once

#include "GUI/FeatureSets/FeatureSetServices.h"
#include "RVL/KRT/KRTIdentity.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class wxButton;
class wxListBox;
class wxStaticText;

namespace qel {

// The first step of adding an SCPI instrument: pick its VISA resource, see
// it answer "*IDN?", then start the discovery. The selected resource is
// probed on a worker, one probe at a time, so that an instrument that does
// not answer never holds up the window.
class NewFeatureSetDialog : public wxDialog
{
public:
    static constexpr const char* kSelect = "Select a device";
    static constexpr const char* kWaiting = "Waiting for response...";
    static constexpr const char* kConnected = "Connected";
    static constexpr const char* kFailed = "Failed to communicate with selected device";

    NewFeatureSetDialog(wxWindow* parent, const std::vector<std::string>& resources, FeatureSetServices services);
    // Waits for a probe still running (at most its connection's time-outs).
    ~NewFeatureSetDialog() override;

    bool HasDevices() const;

private:
    struct Probe
    {
        enum class Outcome
        {
            Answered,
            Silent,
            Raised,
        } outcome = Outcome::Silent;
        std::string text; // the reply, or what was raised
        std::uint64_t generation = 0;
    };

    void OnSelection(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void UpdateDeviceStatus();
    void StartProbe(std::string resource);
    void OnProbeDone(Probe probe);
    void ShowStatus();
    void JoinProbe();

    FeatureSetServices m_services;
    wxListBox* m_devices = nullptr;
    wxStaticText* m_statusLabel = nullptr;
    wxButton* m_start = nullptr;
    std::string m_status;
    KRTIdentityFields m_fields;
    wxTimer m_timer;

    std::thread m_probe;
    bool m_probing = false;
    // Counts selection changes: a probe's answer for an earlier selection
    // is dropped.
    std::uint64_t m_generation = 0;
};

} // namespace qel
