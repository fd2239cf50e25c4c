#include "GUI/Properties/NodePropertiesDialog.h"

#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/ISpectralNode.h"
#include "App/Node/IVnaNode.h"
#include "App/Node/Node.h"
#include "App/Node/ScanNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/Dips.h"
#include "GUI/Properties/DevicePage.h"
#include "GUI/Properties/IApplyable.h"
#include "GUI/Properties/NodePropertiesAdditionalOptionsPanel.h"
#include "GUI/Properties/NodePropertiesAnalyzerPanel.h"
#include "GUI/Properties/NodePropertiesDescriptionPanel.h"
#include "GUI/Properties/NodePropertiesVnaPanel.h"
#include "GUI/WxUtf8.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <map>

namespace qel {

namespace {

std::map<NodePropertiesPageKind, NodePropertiesPageFactory>& Factories()
{
    static std::map<NodePropertiesPageKind, NodePropertiesPageFactory> factories;
    return factories;
}

} // namespace

void NodePropertiesDialog::RegisterPage(NodePropertiesPageKind kind, NodePropertiesPageFactory factory)
{
    if (factory)
        Factories()[kind] = std::move(factory);
    else
        Factories().erase(kind);
}

NodePropertiesDialog::NodePropertiesDialog(wxWindow* parent, wxTreeCtrl* tree, wxTreeItemId item, Node* node,
                                           bool readOnly)
    : m_node(node), m_tree(tree), m_item(item), m_readOnly(readOnly)
{
    Create(parent, wxID_ANY, "Node Properties", wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    CreateButtons(wxOK | wxCANCEL);

    wxBookCtrlBase* book = GetBookCtrl();
    book->SetMinSize(Dips(*this, 900, 500));

    if (m_node)
        for (const NodePropertiesPageKind kind : ChooseNodePropertiesPages(*m_node))
            if (wxWindow* page = CreatePage(kind))
            {
                book->AddPage(page, FromUtf8(NodePropertiesPageTitle(kind)), false);
                m_pages.emplace_back(kind, page);
            }

    Bind(wxEVT_BUTTON,
         [this](wxCommandEvent&) {
             Apply();
             if (IsModal())
                 EndModal(wxID_OK);
             else
                 SetReturnCode(wxID_OK);
         },
         wxID_OK);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(IsOkAllowed()); }, wxID_OK);

    // In the button row, on the side away from OK, where no page and no
    // window the pages open covers it. Whatever the node: an arm may be
    // moved from an arm's panel here, and by a scan while the user looks at
    // any node.
    m_stop = new EmergencyStopPanel(this, wxID_ANY);
    if (wxWindow* ok = FindWindow(wxID_OK); ok != nullptr && ok->GetContainingSizer() != nullptr)
        ok->GetContainingSizer()->Insert(0, m_stop, 0, wxEXPAND | wxLEFT, Dips(*this, 6));
    m_stop->FollowOffer([this] { Layout(); });

    // The dialog opens as large as its largest page needs. GTK lays it out
    // once at the size it opens at, before any page can ask for more, and a
    // page squeezed below its controls' sizes made it log a warning for each.
    wxSize least = book->GetMinSize();
    least.IncTo(book->GetBestSize());
    book->SetMinSize(least);
    LayoutDialog();
    Centre(wxBOTH);

    // The tabs, OK and Cancel stay usable: a read-only node can still be
    // looked at page by page.
    if (m_readOnly)
        for (std::size_t i = 0; i < book->GetPageCount(); ++i)
            book->GetPage(i)->Disable();
}

wxWindow* NodePropertiesDialog::CreatePage(NodePropertiesPageKind kind)
{
    wxWindow* book = GetBookCtrl();
    switch (kind)
    {
    case NodePropertiesPageKind::Analyzer: {
        auto* analyzerNode = dynamic_cast<IAnalyzerNode*>(m_node);
        m_analyzer = new NodePropertiesAnalyzerPanel(book, analyzerNode->analyzerKey,
                                                     analyzerNode->analyzerParameters.get(),
                                                     dynamic_cast<SpatialNode*>(m_node) != nullptr, m_readOnly);
        return m_analyzer;
    }
    case NodePropertiesPageKind::Vna: {
        auto* vnaNode = dynamic_cast<IVnaNode*>(m_node);
        m_vna = new NodePropertiesVnaPanel(book, vnaNode->vnaKey, vnaNode->vnaParameters.get(), m_readOnly);
        return m_vna;
    }
    case NodePropertiesPageKind::ViewOptions:
        m_viewOptions = new NodePropertiesAdditionalOptionsPanel(book, m_node);
        return m_viewOptions;
    case NodePropertiesPageKind::Description:
        m_description = new NodePropertiesDescriptionPanel(book, m_node, m_node->GetName(), m_node->GetDescription());
        return m_description;
    default:
        break;
    }

    const auto found = Factories().find(kind);
    if (found == Factories().end())
        return nullptr;
    NodePropertiesPageContext context;
    context.parent = book;
    context.node = m_node;
    context.readOnly = m_readOnly;
    context.applyAndClose = [this] {
        Apply();
        if (IsModal())
            EndModal(0);
        else
            SetReturnCode(0);
    };
    INodePropertiesPage* page = found->second(context);
    if (!page || !page->GetWindow())
        return nullptr;
    m_provided.emplace_back(kind, page);
    return page->GetWindow();
}

wxWindow* NodePropertiesDialog::GetPage(NodePropertiesPageKind kind) const
{
    for (const auto& [pageKind, window] : m_pages)
        if (pageKind == kind)
            return window;
    return nullptr;
}

INodePropertiesPage* NodePropertiesDialog::Provided(NodePropertiesPageKind kind) const
{
    for (const auto& [pageKind, page] : m_provided)
        if (pageKind == kind)
            return page;
    return nullptr;
}

void NodePropertiesDialog::ApplyProvided(NodePropertiesPageKind kind)
{
    if (INodePropertiesPage* page = Provided(kind))
        page->ApplyToNode(*m_node);
}

void NodePropertiesDialog::SelectPage(std::string_view title)
{
    wxBookCtrlBase* book = GetBookCtrl();
    for (std::size_t i = 0; i < book->GetPageCount(); ++i)
        if (ToUtf8(book->GetPageText(i)) == title)
        {
            book->SetSelection(i);
            return;
        }
}

bool NodePropertiesDialog::IsOkAllowed() const
{
    for (const auto& [kind, page] : m_provided)
        if (!page->AllowsOk())
            return false;
    return true;
}

void NodePropertiesDialog::Apply()
{
    if (!m_node)
        return;

    // Pages with working copies of their own write them into what they hold
    // first; the steps below copy from there.
    wxBookCtrlBase* book = GetBookCtrl();
    for (std::size_t i = 0; i < book->GetPageCount(); ++i)
    {
        wxWindow* window = book->GetPage(i);
        if (auto* applyable = dynamic_cast<IApplyable*>(window))
            applyable->Apply();
        for (const auto& [kind, page] : m_provided)
            if (kind == NodePropertiesPageKind::Scanners && page->GetWindow() == window)
                page->ApplyToNode(*m_node);
    }

    auto* scanNode = dynamic_cast<ScanNode*>(m_node);
    if (scanNode && m_viewOptions && m_viewOptions->GetPeakHold())
        scanNode->repeatingBehavior =
            m_viewOptions->GetPeakHold()->GetValue() ? RepeatingBehavior::PeakHold : RepeatingBehavior::Overwrite;

    if (dynamic_cast<IScannerNode*>(m_node))
    {
        ApplyProvided(NodePropertiesPageKind::Probes);
        ApplyProvided(NodePropertiesPageKind::Scanner);
    }

    if (auto* analyzerNode = dynamic_cast<IAnalyzerNode*>(m_node); analyzerNode && m_analyzer)
    {
        analyzerNode->analyzerKey = m_analyzer->GetDeviceKey();
        analyzerNode->SetAnalyzerParameters(m_analyzer->GetParameters());
    }
    if (auto* vnaNode = dynamic_cast<IVnaNode*>(m_node); vnaNode && m_vna)
    {
        vnaNode->vnaKey = m_vna->GetDeviceKey();
        vnaNode->vnaParameters = DevicePage::Clone(m_vna->GetParameters());
    }

    ApplyProvided(NodePropertiesPageKind::ReportGenerator);
    ApplyProvided(NodePropertiesPageKind::Comparison);

    if (m_description)
    {
        const std::string name = ToUtf8(m_description->GetNameField()->GetValue());
        if (!name.empty())
            m_node->SetName(name);
        else
        {
            m_node->SetName(DefaultNodeName(*m_node));
            m_description->GetNameField()->ChangeValue(FromUtf8(m_node->GetName()));
        }
        if (m_tree && m_item.IsOk())
            m_tree->SetItemText(m_item, FromUtf8(m_node->GetName()));
        m_node->SetDescription(ToUtf8(m_description->GetDescriptionField()->GetValue()));
    }

    auto* spectral = dynamic_cast<ISpectralNode*>(m_node);
    if (spectral && m_viewOptions && m_viewOptions->GetMarkPeaks())
        spectral->peakCount = m_viewOptions->GetMarkPeaks()->GetValue();
}

} // namespace qel
