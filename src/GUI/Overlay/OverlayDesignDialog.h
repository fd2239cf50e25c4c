#pragma once

#include <memory>
#include <vector>

#include "RVL/App/Data/Overlay.h"

#include <wx/dialog.h>

class wxCheckBox;
class wxContextMenuEvent;
class wxMouseEvent;
class wxScrollBar;
class wxScrollEvent;

namespace qel {

class GraphicsWindow;
class OverlayDialogUi;
class Project;
class Scanner;
class ScannerOverlayDesignWindow;
class ScannerParameters;

// The modal dialog in which the user manages the project's board overlays
// and chooses and places the one under a node's positioner grid: the list of
// every overlay of the project on the left, the design window on the right,
// import from a picture, a Gerber file or a camera snapshot, delete, and
// Apply, OK and Cancel. Apply and OK commit the selection and placement to
// the node; Cancel takes back the imports and choices since the last commit.
// Deletions act on the project at once. GUI thread only.
class OverlayDesignDialog : public wxDialog
{
public:
    // Commands of the import menu.
    static constexpr int kImportFile = 0;
    static constexpr int kImportCamera = 1;

    // `nodeOverlay` and `nodePlacement` are the node's and outlive the
    // dialog; so do the project, the parameters and `ui`, through which every
    // file dialog, message box and camera snapshot goes.
    OverlayDesignDialog(wxWindow* parent, Project& project, std::shared_ptr<Overlay>* nodeOverlay,
                        OverlayPlacement* nodePlacement, const ScannerParameters* parameters,
                        std::shared_ptr<Scanner> positioner, OverlayDialogUi& ui);
    ~OverlayDesignDialog() override;

    const std::shared_ptr<Overlay>& GetSelectedOverlay() const { return m_selected; }
    const OverlayPlacement& GetWorkingPlacement() const { return m_working; }
    const std::vector<std::shared_ptr<Overlay>>& GetImported() const { return m_imported; }
    ScannerOverlayDesignWindow* GetDesignWindow() const { return m_designWindow; }
    GraphicsWindow* GetListCanvas() const { return m_listCanvas; }
    wxScrollBar* GetScrollBar() const { return m_scrollBar; }

    // Apply: the node takes the selection and the working placement.
    void CommitPlacement();

private:
    void UpdateScrollbar();
    void Redraw();
    void PaintList();
    // The overlay is added to the project and to the imports of this commit.
    void AddImported(const std::shared_ptr<Overlay>& overlay);
    void ImportFromFile();
    void ImportFromCamera();
    void ShowImportError(const char* reason);
    int QueryMaxTextureSide();

    void OnAspectToggle(wxCommandEvent& event);
    void OnTransparencyToggle(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnCommit(wxCommandEvent& event);
    void OnApply(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnListClick(wxMouseEvent& event);
    void AddOverlay(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);

    Project& m_project;
    std::shared_ptr<Overlay>* m_nodeOverlay;
    OverlayPlacement* m_nodePlacement;
    std::shared_ptr<Overlay> m_selected;
    OverlayPlacement m_working;
    std::shared_ptr<Overlay> m_committedOverlay;
    OverlayPlacement m_committedPlacement;
    std::vector<std::shared_ptr<Overlay>> m_imported;
    std::shared_ptr<Scanner> m_positioner;
    OverlayDialogUi& m_ui;

    GraphicsWindow* m_listCanvas = nullptr;
    wxScrollBar* m_scrollBar = nullptr;
    ScannerOverlayDesignWindow* m_designWindow = nullptr;
    wxCheckBox* m_keepAspect = nullptr;
    wxCheckBox* m_transparency = nullptr;
};

} // namespace qel
