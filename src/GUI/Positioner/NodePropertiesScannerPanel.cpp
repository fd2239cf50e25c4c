// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/NodePropertiesScannerPanel.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "App/Node/Node.h"
#include "App/Node/ScanNode.h"
#include "GUI/Positioner/AnyScannerParametersPanel.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Positioner/PositionerKind.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "GUI/Properties/DevicePage.h"
#include "GUI/Properties/IApplyable.h"
#include "GUI/WxUtf8.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/Scanner/NullScannerParameters.h"

namespace qel {

NodePropertiesScannerPanel::NodePropertiesScannerPanel(wxWindow* parent, IScannerNode& node, bool readOnly)
    : wxPanel(parent, wxID_ANY), m_node(node), m_treeNode(dynamic_cast<Node*>(&node)), m_working(node),
      m_readOnly(readOnly)
{
    // A live-tracking node starts its scanner choice afresh.
    if (m_working.scannerKind != ScannerKind::Registered)
    {
        m_working.scannerKind = ScannerKind::Registered;
        m_working.scannerKey.clear();
        m_working.scannerParameters.reset();
    }
    if (const auto* task = dynamic_cast<const ScanNode*>(m_treeNode))
        m_interleaveMode = task->orthogonalPower ? 1 : 0;

    DevicePage::Entries devices = DevicePage::List(DevicePage::Kind::Scanner);
    m_keys = std::move(devices.keys);
    wxArrayString entries;
    for (const std::string& text : devices.texts)
        entries.Add(FromUtf8(text));

    m_sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Device"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_devices = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, entries,
                               wxCB_READONLY);
    row->Add(m_devices, 1, wxALIGN_CENTER_VERTICAL);
    m_sizer->Add(row, 0, wxEXPAND | wxALL, 8);
    SetSizer(m_sizer);

    m_devices->SetSelection(0);
    if (m_working.scannerKind == ScannerKind::Registered)
        for (std::size_t i = 1; i < m_keys.size(); ++i)
            if (m_keys[i] == m_working.scannerKey)
                m_devices->SetSelection(static_cast<int>(i));
    m_devices->Bind(wxEVT_COMBOBOX, &NodePropertiesScannerPanel::OnDeviceSelected, this);

    RebuildScannerPanel();
}

void NodePropertiesScannerPanel::OnDeviceSelected(wxCommandEvent&)
{
    const int selection = m_devices->GetSelection();
    if (selection < 0 || static_cast<std::size_t>(selection) >= m_keys.size())
        return;
    m_working.scannerKey = m_keys[static_cast<std::size_t>(selection)];
    RebuildScannerPanel();
}

void NodePropertiesScannerPanel::ReplaceSubPanel(wxWindow* panel)
{
    Freeze();
    if (m_subPanel != nullptr)
    {
        m_sizer->Detach(m_subPanel);
        m_subPanel->Destroy();
        m_subPanel = nullptr;
    }
    if (panel != nullptr)
    {
        m_subPanel = panel;
        m_sizer->Add(panel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    }
    Layout();
    Thaw();
}

template <class Parameters>
void NodePropertiesScannerPanel::EnsureParameters()
{
    if (dynamic_cast<Parameters*>(m_working.scannerParameters.get()) != nullptr)
        return;
    const bool inherited = m_working.InheritScannerSettings(m_treeNode != nullptr ? m_treeNode->GetParent() : nullptr);
    // Settings inherited from a node of another positioner kind would give
    // this positioner a grid it cannot scan.
    if (!inherited || dynamic_cast<Parameters*>(m_working.scannerParameters.get()) == nullptr)
        m_working.scannerParameters = std::make_unique<Parameters>();
}

NodePropertiesScannerPanel::~NodePropertiesScannerPanel()
{
    // The sub-panel and the arm panel inside it edit the working copy's
    // parameters until they are gone (the E6 panel stores its jog step as
    // it closes), so they go before the working copy does.
    DestroyChildren();
}

void NodePropertiesScannerPanel::RebuildScannerPanel()
{
    // The old sub-panel goes first: its arm panel gives the arm's lock back,
    // so that the new one can take it, and stops writing into parameters
    // that the kind switch below may replace.
    ReplaceSubPanel(nullptr);
    Project* project = m_treeNode != nullptr ? m_treeNode->GetProject() : nullptr;
    ScannerParameters* parameters = m_working.scannerParameters.get();
    if (m_working.scannerKey.empty())
        return;
    if (m_readOnly)
    {
        if (dynamic_cast<NullScannerParameters*>(parameters) != nullptr)
            ReplaceSubPanel(new AnyScannerParametersPanel(this, project, &m_working));
        else if (GetGridCellKind(parameters) != GridCellKind::None)
            ReplaceSubPanel(new LinkoraParametersPanel(this, project, &m_working, nullptr));
        return;
    }
    std::shared_ptr<Scanner> scanner = DeviceRegistry::GetScanner(m_working.scannerKey, 0);
    if (!scanner)
        return;
    switch (GetPositionerKind(*scanner))
    {
    case PositionerKind::Null:
        ReplaceSubPanel(new AnyScannerParametersPanel(this, project, &m_working));
        return;
    case PositionerKind::LinkoraV1:
        if (dynamic_cast<LinkoraV1Parameters*>(parameters) == nullptr)
            m_working.InheritScannerSettings(m_treeNode != nullptr ? m_treeNode->GetParent() : nullptr);
        if (const auto* v1 = dynamic_cast<const LinkoraV1Parameters*>(m_working.scannerParameters.get()))
            m_working.scannerParameters = std::make_unique<LinkoraV1Parameters>(*v1);
        else
            m_working.scannerParameters = std::make_unique<LinkoraV1Parameters>();
        break;
    case PositionerKind::LinkoraV2:
        EnsureParameters<LinkoraV2Parameters>();
        break;
    case PositionerKind::DobotMagician:
        EnsureParameters<DobotMagicianParameters>();
        break;
    case PositionerKind::DobotMagicianE6:
        EnsureParameters<DobotMagicianE6Parameters>();
        break;
    case PositionerKind::Other:
        return;
    }
    ReplaceSubPanel(new LinkoraParametersPanel(this, project, &m_working, scanner));
}

void NodePropertiesScannerPanel::ApplyToNode()
{
    IScannerNode& node = m_node;
    if (auto* applyable = dynamic_cast<IApplyable*>(m_subPanel))
        applyable->Apply();
    node.scannerKind = m_working.scannerKind;
    node.scannerKey = m_working.scannerKey;
    static_cast<ScannerNodeProperties&>(node) = static_cast<const ScannerNodeProperties&>(m_working);
    if (auto* task = dynamic_cast<ScanNode*>(&node))
        task->orthogonalPower = m_interleaveMode != 0;
}

} // namespace qel
