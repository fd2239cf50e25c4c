#include "GUI/FeatureSets/DiscoveryDialog.h"

#include "GUI/FeatureSets/DialogSupport.h"
#include "GUI/FeatureSets/FeatureSetPrompts.h"
#include "RVL/KRT/Discovery/KRTFeatureDiscovery.h"
#include "RVL/KRT/KRTIdentity.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/KnownFeatures.h"
#include "RVL/Visa/Connection.h"

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace qel {

namespace {


} // namespace

DiscoveryDialog::DiscoveryDialog(std::string_view resource, FeatureSetServices services)
    : wxDialog(nullptr, wxID_ANY, "Feature Discovery"), m_services(std::move(services)),
      m_discovery(std::make_unique<KRTFeatureDiscovery>()), m_resource(resource), m_timer(this)
{
    SetScaledClientSize(*this, 600, 400);
    const int wrap = GetClientSize().GetWidth() - 100;

    auto* inner = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxStaticText(this, wxID_ANY, "Running device discovery...");
    heading->Wrap(wrap);
    inner->Add(heading);
    inner->AddSpacer(8);
    m_report = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "report");
    inner->Add(m_report, 1, wxEXPAND);
    inner->AddSpacer(8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    m_finish =
        new wxButton(this, wxID_ANY, "Finish", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "finish");
    m_finish->Disable();
    buttons->Add(m_finish);
    auto* cancel =
        new wxButton(this, wxID_ANY, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "cancel");
    buttons->Add(cancel);
    inner->Add(buttons, 0, wxEXPAND);

    SetFramedSizer(*this, inner);

    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { PollDiscovery(); }, m_timer.GetId());
    m_finish->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FinishDiscovery(); });
    cancel->Bind(wxEVT_BUTTON, &DiscoveryDialog::OnCancel, this);
    Bind(wxEVT_CLOSE_WINDOW, &DiscoveryDialog::OnClose, this);

    m_timer.Start(kPollMs);
    StartDiscovery();
}

DiscoveryDialog::~DiscoveryDialog()
{
    m_timer.Stop();
    m_discovery.reset();
    if (m_connection)
    {
        try
        {
            m_connection->Close();
        }
        catch (const std::exception&)
        {
        }
    }
}

void DiscoveryDialog::StartDiscovery()
{
    try
    {
        m_connection = m_services.MakeConnection(m_resource);
        if (m_connection && !m_connection->Open())
            m_connection.reset();
    }
    catch (const std::exception&)
    {
        m_connection.reset();
    }
    m_report->Clear();
    // Without a connection the worker fails before it sends anything, and
    // the run is reported like any other failure.
    m_discovery->connection = m_connection.get();
    m_discovery->candidates = GetKnownFeatures();
    m_discovery->modeMask = kKRTModeBitSpectrumAnalyzer;
    if (m_services.prepareDiscovery)
        m_services.prepareDiscovery(*m_discovery);
    m_discovery->Start();
}

bool DiscoveryDialog::IsRunning() const
{
    return m_discovery->GetState() == KRTFeatureDiscovery::Running;
}

void DiscoveryDialog::PollDiscovery()
{
    const std::int32_t state = m_discovery->GetState();
    if (state == KRTFeatureDiscovery::Cancelled)
        EndModalOrHide(*this, 0);
    // The log comes first: a message box below runs a modal loop of its
    // own, and the report should already hold the run's last words.
    const std::string log = m_discovery->TakeLog();
    if (!log.empty())
        m_report->AppendText(FromUtf8(log));
    if (!m_reported)
    {
        if (state == KRTFeatureDiscovery::Finished)
        {
            m_reported = true;
            m_finish->Enable();
            Message("Feature detection is complete. Click \"Finish\" to complete analyzer setup.",
                    wxOK | wxICON_INFORMATION);
        }
        else if (state == KRTFeatureDiscovery::Failed)
        {
            m_reported = true;
            Message("Feature detection failed. Please check the report for details.", wxOK | wxICON_ERROR);
        }
    }
}

void DiscoveryDialog::FinishDiscovery()
{
    if (m_discovery->GetState() != KRTFeatureDiscovery::Finished)
        return;
    const auto key = IdentityStoreKey(m_discovery->GetIdentity());
    if (!key)
        return;
    KRTMapStore& store = m_services.Store();
    if (store.Find(key->manufacturer, key->serial_id) &&
        Message("There is already a feature set for this device. Are you sure you want to override it?",
                wxYES_NO | wxICON_INFORMATION) != wxYES)
        return;
    try
    {
        store.Set(key->manufacturer, key->serial_id, {}, m_discovery->GetResult());
    }
    catch (const std::exception& e)
    {
        // The discovered set stays here for another try.
        Message(fmt::format("An error occurred: {}", e.what()), wxOK | wxICON_ERROR);
        return;
    }
    EndModalOrHide(*this, 1);
}

void DiscoveryDialog::OnCancel(wxCommandEvent&)
{
    if (!IsRunning())
        EndModalOrHide(*this, 0);
    m_discovery->Cancel();
    Message("Feature detection was cancelled.", wxOK | wxICON_WARNING);
}

void DiscoveryDialog::OnClose(wxCloseEvent& event)
{
    if (!IsRunning())
        EndModalOrHide(*this, 0);
    m_discovery->Cancel();
    event.Veto();
}

int DiscoveryDialog::Message(std::string_view text, long style)
{
    return m_services.Prompts().Message(this, text, kFeatureSetCaption, style);
}

} // namespace qel
