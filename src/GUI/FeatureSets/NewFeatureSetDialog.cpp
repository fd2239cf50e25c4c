#include "GUI/FeatureSets/NewFeatureSetDialog.h"

#include "GUI/FeatureSets/DialogSupport.h"
#include "GUI/FeatureSets/DiscoveryDialog.h"
#include "GUI/WxUtf8.h"
#include "RVL/Visa/Connection.h"

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <chrono>

namespace qel {

namespace {

constexpr std::chrono::milliseconds kReplyTimeout{100};

} // namespace

NewFeatureSetDialog::NewFeatureSetDialog(wxWindow* parent, const std::vector<std::string>& resources,
                                         FeatureSetServices services)
    : wxDialog(parent, wxID_ANY, "New Feature Set..."), m_services(std::move(services)), m_timer(this)
{
    SetScaledClientSize(*this, 500, 400);
    const int wrap = GetClientSize().GetWidth() - 100;

    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(new wxStaticText(this, wxID_ANY, "Select the VISA address of the device you would like to add."));
    inner->AddSpacer(8);
    auto* explanation = new wxStaticText(
        this, wxID_ANY,
        "Clicking \"Start Discovery\" will begin the discovery process; Ravelin will test each feature by sending "
        "potential SCPI commands. Unsuccessful commands will cause an error to appear on your device screen, this is "
        "intended behavior.");
    explanation->Wrap(wrap);
    inner->Add(explanation);
    inner->AddSpacer(8);
    m_devices = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE,
                              wxDefaultValidator, "devices");
    for (const std::string& resource : resources)
        m_devices->Append(FromUtf8(resource));
    inner->Add(m_devices, 1, wxEXPAND);
    inner->AddSpacer(8);
    inner->Add(new wxStaticText(this, wxID_ANY,
                                "The device manufacturer and serial number will be used to identify this device in "
                                "the future."));
    inner->AddSpacer(8);
    m_statusLabel = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "status");
    inner->Add(m_statusLabel);
    inner->AddSpacer(8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    m_start = new wxButton(this, wxID_ANY, "Start Discovery", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                           "start");
    buttons->Add(m_start);
    buttons->AddSpacer(4);
    auto* cancel =
        new wxButton(this, wxID_ANY, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "cancel");
    buttons->Add(cancel);
    inner->Add(buttons, 0, wxEXPAND);

    SetFramedSizer(*this, inner);

    m_devices->Bind(wxEVT_LISTBOX, &NewFeatureSetDialog::OnSelection, this);
    m_start->Bind(wxEVT_BUTTON, &NewFeatureSetDialog::OnStart, this);
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModalOrHide(*this, 0); });

    m_start->Disable();
    UpdateDeviceStatus();
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateDeviceStatus(); }, m_timer.GetId());
    m_timer.Start(1);
}

NewFeatureSetDialog::~NewFeatureSetDialog()
{
    m_timer.Stop();
    // A result the worker queues meanwhile dies with this handler's queue.
    JoinProbe();
}

bool NewFeatureSetDialog::HasDevices() const
{
    return !m_devices->IsEmpty();
}

void NewFeatureSetDialog::OnSelection(wxCommandEvent&)
{
    ++m_generation;
    m_start->Disable();
    m_status = kWaiting;
    m_fields = {};
}

void NewFeatureSetDialog::OnStart(wxCommandEvent&)
{
    const int selection = m_devices->GetSelection();
    if (selection == wxNOT_FOUND)
        return;
    const std::string resource = ToUtf8(m_devices->GetString(static_cast<unsigned>(selection)));
    DiscoveryDialog discovery(resource, m_services);
    EndModalOrHide(*this, 0);
    discovery.ShowModal();
}

void NewFeatureSetDialog::UpdateDeviceStatus()
{
    if (m_start->IsEnabled())
        return;
    m_fields = {};
    const int selection = m_devices->GetSelection();
    if (selection == wxNOT_FOUND)
    {
        if (m_status == kSelect)
            return;
        m_status = kSelect;
        ShowStatus();
        return;
    }
    if (m_probing)
        return;
    StartProbe(ToUtf8(m_devices->GetString(static_cast<unsigned>(selection))));
}

void NewFeatureSetDialog::StartProbe(std::string resource)
{
    JoinProbe();
    m_probing = true;
    m_probe = std::thread([this, resource = std::move(resource), generation = m_generation] {
        Probe probe;
        probe.generation = generation;
        std::unique_ptr<Connection> connection;
        try
        {
            connection = m_services.MakeConnection(resource);
            if (connection && connection->Open())
            {
                static constexpr std::string_view kQuery = "*IDN?\n";
                connection->Write(kQuery.data(), kQuery.size());
                probe.text = connection->ReadAll(kReplyTimeout);
                probe.outcome = probe.text.empty() ? Probe::Outcome::Silent : Probe::Outcome::Answered;
                connection->Close();
            }
        }
        catch (const std::exception& e)
        {
            probe.outcome = Probe::Outcome::Raised;
            probe.text = e.what();
            try
            {
                if (connection)
                    connection->Close();
            }
            catch (const std::exception&)
            {
            }
        }
        CallAfter([this, probe = std::move(probe)]() mutable { OnProbeDone(std::move(probe)); });
    });
}

void NewFeatureSetDialog::OnProbeDone(Probe probe)
{
    JoinProbe();
    m_probing = false;
    if (probe.generation != m_generation || m_start->IsEnabled() || m_devices->GetSelection() == wxNOT_FOUND)
        return;
    switch (probe.outcome)
    {
    case Probe::Outcome::Answered:
        m_fields = ParseIdentityReply(probe.text);
        m_status = kConnected;
        ShowStatus();
        m_start->Enable();
        break;
    case Probe::Outcome::Silent:
        m_fields = {};
        if (m_status == kFailed)
            return;
        m_status = kFailed;
        ShowStatus();
        break;
    case Probe::Outcome::Raised:
        m_statusLabel->SetLabel(FromUtf8(fmt::format("Status: {}", probe.text)));
        m_statusLabel->Refresh(false);
        m_start->Enable();
        break;
    }
}

void NewFeatureSetDialog::ShowStatus()
{
    m_statusLabel->SetLabel(FromUtf8(fmt::format("Status: {}\nManufacturer: {}\nName: {}\nSerial: {}\nFirmware Ver.: {}",
                                                 m_status, m_fields.manufacturer, m_fields.name, m_fields.serial,
                                                 m_fields.firmware)));
    m_statusLabel->Refresh(false);
    Layout();
}

void NewFeatureSetDialog::JoinProbe()
{
    if (m_probe.joinable())
        m_probe.join();
}

} // namespace qel
