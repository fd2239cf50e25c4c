/*
 * Runs a modal editor for board overlays on two levels of state: the selection and placement being
 * edited, and a copy of what was last committed to the node. The list canvas and the design window
 * show the edited state, and handlers change it and then ask for a repaint. Imports enter the
 * project at once but are remembered until the next commit, so that cancelling can take them out
 * again. Deleting skips this scheme and clears the overlay from the edited, committed and node
 * state together. Texture limits and the release of overlays need the shared OpenGL context
 * current first.
 */
#include "GUI/Overlay/OverlayDesignDialog.h"

#include "App/Overlay/GerberOverlay.h"
#include "App/Overlay/ImageOverlay.h"
#include "App/Project/Project.h"
#include "GUI/Dips.h"
#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Overlay/OverlayDesignGeometry.h"
#include "GUI/Overlay/OverlayDialogUi.h"
#include "GUI/Overlay/OverlayImport.h"
#include "GUI/Overlay/OverlayListPainter.h"
#include "GUI/Overlay/MaxTextureSide.h"
#include "GUI/Overlay/ScannerOverlayDesignWindow.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Image/Image.h"
#include "RVL/System/Version.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>

#include <fmt/format.h>

namespace qel {

namespace {

// Side of one grid cell and, on both axes, the distance of a fresh placement from the grid's
// corner. The default picture size is a multiple of it: 40 * 0.0075 = 0.3 and 27 * 0.0075 =
// 0.2025.
constexpr float kFirstCell = 0.0075f;

// The list of overlays: an OpenGL canvas that the dialog paints.
class OverlayListCanvas final : public GraphicsWindow
{
public:
    // `paint` runs inside OnRender, after the frame has begun and the projection is set, so it can
    // draw straight away in client pixels.
    OverlayListCanvas(wxWindow* parent, std::function<void()> paint) : GraphicsWindow(parent), m_paint(std::move(paint))
    {
    }

protected:
    bool OnRender(double) override
    {
        Graphics::BeginFrame();
        // The rows are laid out in the toolkit's pixels, as the scroll bar
        // and the clicks that pick them are: the projection spreads them
        // over the whole framebuffer.
        const wxSize client = GetClientSize();
        Graphics::SetOrtho2D({static_cast<float>(client.x), static_cast<float>(client.y)});
        m_paint();
        return true;
    }

private:
    std::function<void()> m_paint;
};

} // namespace

// `nodeOverlay` and `nodePlacement` are dereferenced here and must not be null, though the overlay
// they lead to may be. The edited and the committed state start as equal copies of the node's, so
// cancelling at once leaves the node as it was.
OverlayDesignDialog::OverlayDesignDialog(wxWindow* parent, Project& project, std::shared_ptr<Overlay>* nodeOverlay,
                                         OverlayPlacement* nodePlacement, const ScannerParameters* parameters,
                                         std::shared_ptr<Scanner> positioner, OverlayDialogUi& ui)
    : wxDialog(parent, wxID_ANY, "Overlay", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      m_project(project), m_nodeOverlay(nodeOverlay), m_nodePlacement(nodePlacement), m_selected(*nodeOverlay),
      m_working(*nodePlacement), m_committedOverlay(*nodeOverlay), m_committedPlacement(*nodePlacement),
      m_positioner(std::move(positioner)), m_ui(ui)
{
    auto* main = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* listPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
    auto* listSizer = new wxBoxSizer(wxHORIZONTAL);
    // PaintList reads m_scrollBar, which is still null here: the canvas must not be painted before
    // the next lines have created it.
    m_listCanvas = new OverlayListCanvas(listPanel, [this] { PaintList(); });
    m_listCanvas->SetMinSize(wxSize(Dips(*this, 200), -1));
    m_scrollBar = new wxScrollBar(listPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    listSizer->Add(m_listCanvas, 1, wxEXPAND);
    listSizer->Add(m_scrollBar, 0, wxEXPAND);
    listPanel->SetSizer(listSizer);
    top->Add(listPanel, 0, wxEXPAND | wxALL, 4);
    // The design window gets the addresses of the edited selection and placement, not copies. A
    // list click or an import therefore only has to change the members and ask for a repaint.
    m_designWindow = new ScannerOverlayDesignWindow(this, &m_selected, &m_working, parameters, m_positioner);
    m_designWindow->SetMinSize(Dips(*this, 900, 500));
    top->Add(m_designWindow, 1, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 4);
    main->Add(top, 1, wxEXPAND);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    m_keepAspect = new wxCheckBox(this, wxID_ANY, "Maintain aspect ratio");
    m_transparency = new wxCheckBox(this, wxID_ANY, "Overlay Transparency");
    options->Add(m_keepAspect, 0, wxALL, 4);
    options->Add(m_transparency, 0, wxALL, 4);
    main->Add(options, 0, wxALIGN_RIGHT);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* import = new wxButton(this, wxID_ANY, "Import...");
    auto* remove = new wxButton(this, wxID_ANY, "Delete");
    buttons->Add(import, 0, wxALL, 4);
    buttons->Add(remove, 0, wxALL, 4);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_APPLY, "Apply"), 0, wxALL, 4);
    buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALL, 4);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
    main->Add(buttons, 0, wxEXPAND);

    m_keepAspect->Bind(wxEVT_CHECKBOX, &OverlayDesignDialog::OnAspectToggle, this);
    m_transparency->Bind(wxEVT_CHECKBOX, &OverlayDesignDialog::OnTransparencyToggle, this);
    import->Bind(wxEVT_BUTTON, &OverlayDesignDialog::OnImport, this);
    remove->Bind(wxEVT_BUTTON, &OverlayDesignDialog::OnDelete, this);
    // Apply and OK both commit; only OK, through OnApply, also closes the dialog. The buttons'
    // events travel up to the dialog, so they are told apart by id here.
    Bind(wxEVT_BUTTON, &OverlayDesignDialog::OnCommit, this, wxID_APPLY);
    Bind(wxEVT_BUTTON, &OverlayDesignDialog::OnApply, this, wxID_OK);
    // The toolkit turns Escape and the close box into a press of wxID_CANCEL, so they take back
    // uncommitted work as well.
    Bind(wxEVT_BUTTON, &OverlayDesignDialog::OnCancel, this, wxID_CANCEL);
    m_listCanvas->Bind(wxEVT_LEFT_DOWN, &OverlayDesignDialog::OnListClick, this);
    // A right click on the list opens the same menu as the Import button; a context menu event is
    // a command event, so one handler fits both.
    m_listCanvas->Bind(wxEVT_CONTEXT_MENU, &OverlayDesignDialog::OnImport, this);
    // Bound without an id, so every menu command that reaches the dialog arrives here; AddOverlay
    // passes on those it does not know.
    Bind(wxEVT_MENU, &OverlayDesignDialog::AddOverlay, this);
    // Every way of moving the list redraws it, line and page steps as well
    // as dragging the thumb.
    m_scrollBar->Bind(wxEVT_SCROLL_THUMBTRACK, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_CHANGED, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_LINEUP, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_LINEDOWN, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_PAGEUP, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_PAGEDOWN, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_TOP, &OverlayDesignDialog::OnScroll, this);
    m_scrollBar->Bind(wxEVT_SCROLL_BOTTOM, &OverlayDesignDialog::OnScroll, this);
    // The thumb stands for the visible height, so it has to be worked out anew with each change of
    // the canvas's size.
    m_listCanvas->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        UpdateScrollbar();
    });

    SetSizer(main);
    UpdateScrollbar();
    Redraw();
    // Fit takes the sizer's minimum, which rests on the minimum sizes given to the list and the
    // design window above.
    Fit();
    Layout();
}

OverlayDesignDialog::~OverlayDesignDialog()
{
    // Overlays drawn by the canvases keep graphics objects: they may go with
    // the last reference held here, so the shared context is made current.
    if (const SharedGLContext* shared = SharedGLContext::Get())
        shared->MakeCurrentOnHost();
    // Released here by hand, while the context made current above still is, rather than left to
    // the members' own destruction.
    m_positioner.reset();
    m_imported.clear();
    m_selected.reset();
    m_committedOverlay.reset();
}

// Fits the scroll bar to the canvas height and the number of overlays, keeping its position. Thumb
// and page are both one visible height: on a canvas 500 pixels high a page step moves the list by
// 500. It ends in a redraw, which its callers rely on instead of asking for their own.
void OverlayDesignDialog::UpdateScrollbar()
{
    const int height = std::max(0, m_listCanvas->GetClientSize().y);
    m_scrollBar->SetScrollbar(m_scrollBar->GetThumbPosition(), height,
                              OverlayListRange(static_cast<int>(m_project.overlays.size())), height);
    Redraw();
}

// Only marks both canvases as needing a repaint, without erasing them; the drawing follows when
// the toolkit delivers the paint events.
void OverlayDesignDialog::Redraw()
{
    m_listCanvas->Refresh(false);
    m_designWindow->Refresh(false);
}

// Called from the list canvas's OnRender, never directly. The size is in client pixels to match
// the projection set there, and the colour bytes are scaled to 0..1, so 51 becomes 0.2. A null
// selection is passed on as a null pointer.
void OverlayDesignDialog::PaintList()
{
    const wxColour background = m_listCanvas->GetBackgroundColour();
    const wxSize size = m_listCanvas->GetClientSize();
    PaintOverlayList({static_cast<float>(size.x), static_cast<float>(size.y)}, m_project.overlays, m_selected.get(),
                     m_scrollBar->GetThumbPosition(),
                     {background.Red() / 255.0f, background.Green() / 255.0f, background.Blue() / 255.0f, 1.0f});
}

void OverlayDesignDialog::OnScroll(wxScrollEvent& event)
{
    event.Skip();
    UpdateScrollbar();
}

void OverlayDesignDialog::OnAspectToggle(wxCommandEvent&)
{
    m_designWindow->SetKeepAspect(m_keepAspect->GetValue());
}

void OverlayDesignDialog::OnTransparencyToggle(wxCommandEvent&)
{
    m_designWindow->SetOpacity(m_transparency->GetValue() ? 0.5f : 1.0f);
}

// The menu can live on the stack because PopupMenu returns only once it is closed. The chosen
// command comes back to the dialog as a menu event and ends in AddOverlay.
void OverlayDesignDialog::OnImport(wxCommandEvent&)
{
    wxMenu menu;
    menu.Append(kImportFile, "New overlay from file");
    menu.Append(kImportCamera, "Take camera screenshot");
    PopupMenu(&menu);
}

void OverlayDesignDialog::AddOverlay(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case kImportFile: ImportFromFile(); break;
    case kImportCamera: ImportFromCamera(); break;
    default: event.Skip(); break;
    }
}

// The overlay shows in the list before any commit, and m_imported notes that a cancel must take it
// out. It is not selected by this.
void OverlayDesignDialog::AddImported(const std::shared_ptr<Overlay>& overlay)
{
    m_project.AddOverlay(overlay);
    m_imported.push_back(overlay);
    UpdateScrollbar();
}

void OverlayDesignDialog::ShowImportError(const char* reason)
{
    m_ui.ShowMessage(fmt::format("There was an error loading the image.\nREASON: {}", reason), {},
                     MessageIcon::Error);
}

// Gives the longest side an imported picture may have. The limit can only be asked of a current
// context; without one the largest int is returned, which amounts to no limit, so an import is
// still possible.
int OverlayDesignDialog::QueryMaxTextureSide()
{
    const SharedGLContext* shared = SharedGLContext::Get();
    if (shared == nullptr || !shared->MakeCurrent(*m_designWindow)) {
        LogWarning("No OpenGL context to ask for the largest texture: the picture's size is not checked");
        return std::numeric_limits<int>::max();
    }
    // GetMaxTextureSide starts from 0 and returns that if the query stores nothing, so 0 means no
    // answer rather than a limit.
    const int limit = GetMaxTextureSide();
    return limit > 0 ? limit : std::numeric_limits<int>::max();
}

void OverlayDesignDialog::ImportFromFile()
{
    const auto path = m_ui.AskOpenFileName("Add overlay...",
                                           "Image (*.png;*.jpeg;*.jpg)|*.png;*.jpeg;*.jpg|Gerber (*.gbr)|*.gbr");
    if (!path)
        return;
    // Nothing has been added to the project when the import throws, so reporting the error is
    // enough and there is nothing to undo.
    std::shared_ptr<Overlay> overlay;
    try {
        overlay = ImportOverlayFile(*path, QueryMaxTextureSide());
    } catch (const std::exception& e) {
        LogError("Overlay \"{}\" was not imported: {}", *path, e.what());
        ShowImportError(e.what());
        return;
    }
    // A Gerber layer brings its board's real size, which replaces the working size, one cell in
    // from the corner. For a picture the cast gives null and the placement stays.
    if (const auto* gerber = dynamic_cast<const GerberOverlay*>(overlay.get())) {
        const auto board = gerber->GetBoardSize();
        m_working.position = {kFirstCell, kFirstCell, 0.0f};
        m_working.size = {board[0], board[1], 0.0f};
    }
    AddImported(overlay);
}

void OverlayDesignDialog::ImportFromCamera()
{
    // Null means that no picture was taken, and the dialog stays as it is.
    const std::shared_ptr<Image> snapshot = m_ui.TakeCameraSnapshot();
    if (!snapshot)
        return;
    try {
        AddImported(MakePictureOverlay(*snapshot, QueryMaxTextureSide()));
    } catch (const std::exception& e) {
        LogError("The camera picture was not imported: {}", e.what());
        ShowImportError(e.what());
    }
}

// Turns the click's height and the scroll position into a row. With three overlays rows 0 to 2 are
// valid; a click anywhere else clears the selection but keeps the working placement, and a commit
// then leaves the node without an overlay.
void OverlayDesignDialog::OnListClick(wxMouseEvent& event)
{
    const int row = OverlayListRow(event.GetY(), m_scrollBar->GetThumbPosition());
    if (row < 0 || row >= static_cast<int>(m_project.overlays.size())) {
        m_selected.reset();
        Redraw();
        return;
    }
    // Read before m_selected is overwritten: going from one overlay to a picture keeps the
    // placement the user has set up, while a picture chosen with nothing selected gets the default
    // one. A Gerber layer takes its board's size on every click, even when already selected, and
    // keeps the rotation.
    const bool hadSelection = m_selected != nullptr;
    m_selected = m_project.overlays[static_cast<std::size_t>(row)];
    if (const auto* gerber = dynamic_cast<const GerberOverlay*>(m_selected.get())) {
        const auto board = gerber->GetBoardSize();
        m_working.position = {kFirstCell, kFirstCell, 0.0f};
        m_working.size = {board[0], board[1], 0.0f};
    } else if (!hadSelection) {
        // 40 x 27 cells, one cell in from the grid's corner.
        m_working.position = {kFirstCell, kFirstCell, 0.0f};
        m_working.size = {0.3f, 0.2025f, 0.0f};
        m_working.rotation = 0.0f;
    }
    Redraw();
}

void OverlayDesignDialog::OnDelete(wxCommandEvent&)
{
    if (!m_selected) {
        m_ui.ShowMessage("There is no overlay selected.", GetProductName(), MessageIcon::Information);
        return;
    }
    if (!m_ui.AskYesNo("Warning: Deleting an overlay will remove it from all nodes and scans. Are you sure you want "
                       "to continue?",
                       GetProductName()))
        return;
    // Moving leaves m_selected null, so nothing is selected afterwards, while this local reference
    // keeps the overlay alive for the comparisons below.
    const std::shared_ptr<Overlay> deleted = std::move(m_selected);
    m_project.RemoveOverlay(deleted);
    // A deletion is final: neither Cancel nor the node (which may be a copy
    // outside the project's tree) may bring back an overlay the project no
    // longer has, or the project would save a reference to nothing.
    if (m_committedOverlay == deleted)
        m_committedOverlay.reset();
    if (*m_nodeOverlay == deleted)
        m_nodeOverlay->reset();
    std::erase(m_imported, deleted);
    // The list is one row shorter: its range follows, which redraws.
    UpdateScrollbar();
}

// Makes the edited state the one that a later cancel returns to. Clearing m_imported hands the
// imports over to the project for good: import A, Apply, import B, Cancel keeps A and removes B.
void OverlayDesignDialog::CommitPlacement()
{
    *m_nodeOverlay = m_selected;
    *m_nodePlacement = m_working;
    m_committedOverlay = m_selected;
    m_committedPlacement = m_working;
    m_imported.clear();
    Redraw();
}

void OverlayDesignDialog::OnCommit(wxCommandEvent&)
{
    CommitPlacement();
}

void OverlayDesignDialog::OnApply(wxCommandEvent&)
{
    CommitPlacement();
    SetReturnCode(wxID_OK);
    EndDialog(wxID_OK);
}

void OverlayDesignDialog::OnCancel(wxCommandEvent&)
{
    // An import may be missing from the project's list by now, so it is looked up first and erased
    // only if found.
    for (const auto& overlay : m_imported) {
        const auto found = std::find(m_project.overlays.begin(), m_project.overlays.end(), overlay);
        if (found != m_project.overlays.end())
            m_project.overlays.erase(found);
    }
    m_imported.clear();
    // The edited state goes back too, so GetSelectedOverlay and GetWorkingPlacement give the
    // committed values once the dialog has closed.
    m_selected = m_committedOverlay;
    m_working = m_committedPlacement;
    *m_nodeOverlay = m_committedOverlay;
    *m_nodePlacement = m_committedPlacement;
    SetReturnCode(wxID_CANCEL);
    EndDialog(wxID_CANCEL);
}

} // namespace qel
