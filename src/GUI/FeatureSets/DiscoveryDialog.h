#pragma once

#include "GUI/FeatureSets/FeatureSetServices.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <string_view>

class wxButton;
class wxCloseEvent;
class wxTextCtrl;

namespace qel {

class Connection;
class KRTFeatureDiscovery;

// Runs the feature discovery against one VISA resource, shows its report
// as it grows, and on "Finish" stores the discovered set under the
// instrument's manufacturer and serial number. Its modal loop ends only
// once the discovery's worker has stopped: 1 when the set was stored, 0
// otherwise.
class DiscoveryDialog : public wxDialog
{
public:
    DiscoveryDialog(std::string_view resource, FeatureSetServices services);
    // Stops a worker still running before the connection it borrows goes.
    ~DiscoveryDialog() override;

    static constexpr int kPollMs = 1000;

private:
    void StartDiscovery();
    void PollDiscovery();
    void FinishDiscovery();
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    bool IsRunning() const;
    int Message(std::string_view text, long style);

    FeatureSetServices m_services;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<KRTFeatureDiscovery> m_discovery;
    std::string m_resource;
    wxTimer m_timer;
    bool m_reported = false;
    wxTextCtrl* m_report = nullptr;
    wxButton* m_finish = nullptr;
};

} // namespace qel
