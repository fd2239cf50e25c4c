// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/CameraImportDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Positioner/PositionerPrompts.h"
#include "GUI/WxUtf8.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Image/Image.h"

namespace qel {

namespace {

// A canvas without state of its own: each paint is handed to the dialog, which holds the camera
// and the texture.
class SnapshotPreview : public GraphicsWindow
{
public:
    explicit SnapshotPreview(CameraImportDialog* dialog) : GraphicsWindow(dialog), m_dialog(dialog) {}

protected:
    bool OnRender(double) override
    {
        // The picture fills the framebuffer, which has the screen's pixels.
        const Vector<float, 2> size = GetFramebufferSizeF();
        Graphics::BeginFrame();
        m_dialog->DrawPreview(static_cast<int>(size.x), static_cast<int>(size.y));
        return true;
    }

private:
    // Not owned. The dialog is this window's parent and destroys it, so the pointer is good for
    // the window's life.
    CameraImportDialog* m_dialog;
};

} // namespace

CameraImportDialog::CameraImportDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Take camera snapshot..."), m_entries(Camera::GetCameraNames()), m_timer(this)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxArrayString names;
    // The list shows the first string of each pair in the order of m_entries, because
    // OnCameraSelected uses the list index to find the second string, by which the camera is
    // fetched.
    for (const auto& entry : m_entries)
        names.Add(FromUtf8(entry.first));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(8);
    row->Add(new wxStaticText(this, wxID_ANY, "Camera"), 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(8);
    m_cameras = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY);
    m_cameras->Bind(wxEVT_COMBOBOX, &CameraImportDialog::OnCameraSelected, this);
    row->Add(m_cameras, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    // The application's attributes, so that the canvas gets a visual the
    // shared context can be made current on.
    m_preview = new SnapshotPreview(this);
    m_preview->SetMinSize(wxSize(640, 480));
    sizer->Add(m_preview, 1, wxEXPAND | wxALL, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* take = new wxButton(this, wxID_ANY, "Take Snapshot");
    take->Bind(wxEVT_BUTTON, &CameraImportDialog::TakeSnapshot, this);
    buttons->Add(take);
    buttons->AddSpacer(12);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

    // Live video comes from repainting: each tick asks for a paint, and DrawPreview fetches the
    // next frame. Requests that arrive before a paint is done merge into one, so the short
    // interval does not pile up work.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_preview->Refresh(true); }, m_timer.GetId());
    m_timer.Start(1);
    SetSizerAndFit(sizer);
    Layout();
}

CameraImportDialog::~CameraImportDialog()
{
    // Stopped first, so that no further repaint is asked for while the picture, the texture and
    // the camera are released.
    m_timer.Stop();
    m_snapshot.reset();
    m_texture.reset();
    m_camera.reset();
}

void CameraImportDialog::OnCameraSelected(wxCommandEvent&)
{
    // Without a selection the index is -1, which must be caught before the cast to an unsigned
    // type.
    const int selection = m_cameras->GetSelection();
    if (selection < 0 || static_cast<std::size_t>(selection) >= m_entries.size())
        return;
    // m_texture is left alone, so the former camera's last picture stays on show until the new
    // camera delivers a texture.
    m_camera = Camera::Get(m_entries[static_cast<std::size_t>(selection)].second);
}

void CameraImportDialog::DrawPreview(int width, int height)
{
    const wxColour background = GetBackgroundColour();
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    Graphics::SetViewport(0, 0, width, height);
    Graphics::SetOrtho2D({w, h});
    Graphics::UseShader(nullptr);
    Graphics::ResetTransform();
    Graphics::Clear(background.Red(), background.Green(), background.Blue(), 255);
    // While the question of TakeSnapshot is open the camera is not polled, and the texture already
    // held is drawn again.
    if (m_camera && !m_frozen)
    {
        m_camera->UpdateTexture();
        if (m_camera->GetTexture())
            m_texture = m_camera->GetTexture();
    }
    // A texture without width or height would make the scale below divide by zero.
    if (m_texture && m_texture->GetWidth() > 0 && m_texture->GetSize().y > 0)
    {
        const float tw = static_cast<float>(m_texture->GetWidth());
        const float th = static_cast<float>(m_texture->GetSize().y);
        // The smaller ratio keeps the whole picture visible and its proportions intact. A 1280 by
        // 720 frame in a 640 by 480 canvas gets min(0.5, 0.67) = 0.5, so it is drawn 640 by 360
        // with 60 pixels free above and below.
        const float s = std::min(w / tw, h / th);
        Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
        Graphics::DrawTexture(m_texture, {(w - tw * s) / 2.0f, (h - th * s) / 2.0f}, 0.0f, {s, s}, {0.0f, 0.0f});
    }
}

void CameraImportDialog::TakeSnapshot(wxCommandEvent&)
{
    // Nothing to take a picture from yet.
    if (!m_camera)
        return;
    // Set before the question, because timer events still arrive while a modal dialog is open and
    // the preview would otherwise run on behind it.
    m_frozen = true;
    const YesNoQuestion question{"Would you like to import this snapshot?", "Confirm snapshot", "Yes", "No",
                                 wxICON_QUESTION};
    if (!AskYesNo(this, question))
    {
        // Declined: the preview goes live again and the dialog stays open for another try.
        m_frozen = false;
        return;
    }
    m_snapshot = m_camera->GetImage();
    // EndModal may be called only while the dialog runs modally; shown otherwise, it just records
    // the result and stays open.
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
}

} // namespace qel
