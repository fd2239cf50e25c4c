#include "GUI/Robot/DobotE6SetPlaneDialog.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "GUI/ModalHold.h"
#include "GUI/Robot/RobotDialogs.h"
#include "GUI/WxUtf8.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Dobot/DobotE6PlaneMath.h"
#include "RVL/System/Version.h"

namespace qel {
namespace {

const char* const FirstPrompt = "Point 1 of 3: Move probe to first point";

} // namespace

DobotE6SetPlaneDialog::DobotE6SetPlaneDialog(wxWindow* parent, StartCallback start, PoseCallback pose,
                                             DoneCallback done)
    : wxDialog(parent, wxID_ANY, "Set a Plane", wxDefaultPosition, wxSize(450, 280),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_start(std::move(start)), m_pose(std::move(pose)), m_done(std::move(done))
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_prompt = new wxStaticText(this, wxID_ANY, FirstPrompt, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    wxFont font = GetFont();
    font.SetPointSize(font.GetPointSize() + 2);
    font.MakeBold();
    m_prompt->SetFont(font);
    // The text does not resize itself: make room for the longest prompt in
    // the larger font.
    wxSize room;
    for (const char* text : {FirstPrompt, "Point 2 of 3: Move probe to second point",
                             "Point 3 of 3: Move probe to third point"})
        room.IncTo(m_prompt->GetTextExtent(text));
    m_prompt->SetMinSize(room);
    sizer->Add(m_prompt, 0, wxEXPAND | wxALL, 20);

    wxImage picture;
    {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        // The picture only illustrates the prompt: one that does not load
        // is left out rather than reported in a modal log window.
        wxLogNull quiet;
        if (!wxFileExists("assets/textures/SetPlane.png") ||
            !picture.LoadFile("assets/textures/SetPlane.png", wxBITMAP_TYPE_PNG))
            picture = wxImage();
    }
    if (picture.IsOk()) {
        picture.Rescale(picture.GetWidth() / 2, picture.GetHeight() / 2, wxIMAGE_QUALITY_HIGH);
        sizer->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(picture)), 0,
                   wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, 15);
    }
    m_record = new wxButton(this, wxID_ANY, "Record Point 1", wxDefaultPosition, wxSize(-1, 45));
    m_cancel = new wxButton(this, wxID_ANY, "Cancel", wxDefaultPosition, wxSize(-1, 45));
    sizer->Add(m_record, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);
    sizer->Add(m_cancel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);
    // The operator jogs the arm from the properties dialog while the wizard
    // is up, and the wizard may lie over that dialog's stop.
    m_stop = new EmergencyStopPanel(this, wxID_ANY);
    sizer->Add(m_stop, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);
    m_stop->FollowOffer([this] { FitToContent(); });
    SetSizer(sizer);
    FitToContent();

    m_record->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRecordPoint(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        Reset();
        Hide();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (event.CanVeto())
            event.Veto();
        Reset();
        Hide();
    });
    // The modal properties dialog it is opened from holds the program's
    // input, and the operator records points here between jogs there.
    KeepOutOfModalHolds(*this);
}

DobotE6SetPlaneDialog::~DobotE6SetPlaneDialog() = default;

void DobotE6SetPlaneDialog::FitToContent()
{
    // What it holds is also its least size. A window manager tells the
    // widths of its frame only once the wizard is first shown, and keeps the
    // size the wizard asked for with the frame in it: without a least size
    // the frame was taken from the content, and the stop at the bottom was
    // left a strip. Neither the frame nor the user's hand can cut it now.
    InvalidateBestSize();
    GetSizer()->SetSizeHints(this);
}

void DobotE6SetPlaneDialog::Reset()
{
    m_poses.clear();
    m_prompt->SetLabel(FirstPrompt);
    m_record->SetLabel("Record Point 1");
}

void DobotE6SetPlaneDialog::Warn(const std::string& text)
{
    RobotDialogs::Current().Message(this, FromUtf8(text), "Set a Plane", wxOK | wxICON_WARNING);
}

void DobotE6SetPlaneDialog::EnableRecording(bool enable)
{
    m_recording = enable;
    m_record->Enable(enable);
}

void DobotE6SetPlaneDialog::OnRecordPoint()
{
    if (!m_recording) {
        LogInfo("[Manual] No point is recorded while the arm runs a motion of the control panel.");
        return;
    }
    if (m_start)
        m_start();
    E6Pose pose{};
    std::string error;
    if (!m_pose || !m_pose(pose, error)) {
        RobotDialogs::Current().Message(this, FromUtf8(error.empty() ? "Dobot E6 is not connected." : error),
                                        FromUtf8(GetProductName()), wxOK | wxICON_ERROR);
        return;
    }
    if (const auto close = FindTooClosePoint(m_poses, pose)) {
        Warn(ToUtf8(wxString::Format("The probe is too close to Point %zu (distance: %.1f mm, minimum required: %.1f "
                                     "mm).\n\nPlease jog the probe to a different position before recording.",
                                     close->number, close->distance, MinimumPointSpacing)));
        return;
    }
    if (m_poses.size() == 2) {
        const TriangleShape shape = TriangleShapeOf(m_poses[0], m_poses[1], pose);
        if (!shape.IsDistinct()) {
            Warn(ToUtf8(wxString::Format("The 3 recorded points lie too close to a straight line (triangle width: "
                                         "%.1f mm).\n\nThe points must form a distinct triangle on the surface to "
                                         "define a plane.\nPlease move the probe away from the line between Point 1 "
                                         "and Point 2.",
                                         shape.width)));
            return;
        }
    }
    m_poses.push_back(pose);
    LogInfo("[Manual] Point {} saved. Head coordinates: X:{:.1f}, Y:{:.1f}, Z:{:.1f}, Rx:{:.2f}, Ry:{:.2f}, Rz:{:.2f}",
            m_poses.size(), pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
    switch (m_poses.size()) {
    case 1:
        m_prompt->SetLabel("Point 2 of 3: Move probe to second point");
        m_record->SetLabel("Record Point 2");
        break;
    case 2:
        m_prompt->SetLabel("Point 3 of 3: Move probe to third point");
        m_record->SetLabel("Record Point 3 && Build Map");
        break;
    default: {
        m_prompt->SetLabel("Building Map...");
        Update();
        const std::vector<E6Pose> poses = m_poses;
        Reset();
        Hide();
        if (m_done)
            m_done(poses);
        break;
    }
    }
}

} // namespace qel
