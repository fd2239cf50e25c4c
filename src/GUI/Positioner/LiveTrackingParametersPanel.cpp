// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/LiveTrackingParametersPanel.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Positioner/PositionerPrompts.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Camera/CameraProbeDetector.h"
#include "RVL/Device/Scanner/LiveTracking/LiveTrackingParameters.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"

namespace qel {

namespace {

const char* const kHelpText =
    "Live Tracking\n\nFor live tracking to work as optimally as possible, please follow these steps:\n1. Make sure "
    "you are in a well lit area.\n2. Keep the exposure value as low as possible to avoid movement blur.\n3. For "
    "manual aperture cameras, if the low exposure is too dark, open the aperture until the image is clear.\n4. Make "
    "sure the probe is in focus. If the image is too blurry, live tracking will fail.\n";

// The preview: repaints itself every 15 ms and lets the panel draw.
class LiveTrackingPreview : public GraphicsWindow
{
public:
    LiveTrackingPreview(LiveTrackingParametersPanel* panel) : GraphicsWindow(panel), m_panel(panel), m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            Refresh(false);
            Update();
        });
        m_timer.Start(15);
    }
    ~LiveTrackingPreview() override { m_timer.Stop(); }

protected:
    bool OnRender(double) override
    {
        // The picture fills the framebuffer, which has the screen's pixels.
        const Vector<float, 2> size = GetFramebufferSizeF();
        Graphics::BeginFrame();
        m_panel->DrawPreview(static_cast<int>(size.x), static_cast<int>(size.y));
        return true;
    }

private:
    LiveTrackingParametersPanel* m_panel;
    wxTimer m_timer;
};

} // namespace

LiveTrackingParametersPanel::LiveTrackingParametersPanel(wxWindow* parent, LiveTrackingParameters& parameters)
    : wxPanel(parent, wxID_ANY), m_parameters(parameters)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_preview = new LiveTrackingPreview(this);
    row->Add(m_preview, 1, wxEXPAND);
    row->AddSpacer(12);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(2);
    column->Add(new wxStaticText(this, wxID_ANY, "Exposure"));
    m_exposure = new wxSlider(this, wxID_ANY, ExposureToSlider(m_parameters.exposure), 0, 7, wxDefaultPosition,
                              wxDefaultSize, wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
    m_exposure->Bind(wxEVT_SLIDER, &LiveTrackingParametersPanel::OnExposure, this);
    column->Add(m_exposure, 0, wxEXPAND);
    column->AddSpacer(12);
    column->Add(new wxStaticText(this, wxID_ANY, "Mode Selection"));
    wxArrayString models;
    models.Add("Ring probe");
    models.Add("Red tip probe");
    m_model = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, models, wxCB_READONLY);
    m_model->SetSelection(m_parameters.alternateProbe ? 1 : 0);
    m_model->Bind(wxEVT_COMBOBOX, &LiveTrackingParametersPanel::OnProbeModel, this);
    column->Add(m_model, 0, wxEXPAND);
    column->AddSpacer(12);
    auto* help = new wxButton(this, wxID_ANY, "Help");
    help->Bind(wxEVT_BUTTON, &LiveTrackingParametersPanel::OnHelp, this);
    column->Add(help, 0, wxEXPAND);
    column->AddSpacer(12);
    row->Add(column, 0, wxEXPAND);
    row->AddSpacer(12);
    SetSizer(row);
}

LiveTrackingParametersPanel::~LiveTrackingParametersPanel()
{
    // The preview stops drawing before the detector and texture go.
    m_preview->Destroy();
    m_preview = nullptr;
}

void LiveTrackingParametersPanel::SetDetector(std::shared_ptr<CameraProbeDetector> detector)
{
    m_detector = std::move(detector);
    if (!m_detector)
    {
        m_texture.reset();
        return;
    }
    m_parameters.exposure = SliderToExposure(m_exposure->GetValue());
    if (const auto& camera = m_detector->GetCamera())
        camera->SetExposure(m_parameters.exposure);
    m_detector->SetAlternateProbe(m_parameters.alternateProbe);
}

void LiveTrackingParametersPanel::OnExposure(wxCommandEvent&)
{
    m_parameters.exposure = SliderToExposure(m_exposure->GetValue());
    if (m_detector)
        if (const auto& camera = m_detector->GetCamera())
            camera->SetExposure(m_parameters.exposure);
}

void LiveTrackingParametersPanel::OnProbeModel(wxCommandEvent&)
{
    m_parameters.alternateProbe = m_model->GetSelection() == 1;
    if (m_detector)
        m_detector->SetAlternateProbe(m_parameters.alternateProbe);
}

void LiveTrackingParametersPanel::OnHelp(wxCommandEvent&)
{
    Inform(this, kHelpText, "Live Tracking Help");
}

void LiveTrackingParametersPanel::DrawPreview(int width, int height)
{
    const wxColour background = GetBackgroundColour();
    Graphics::SetViewport(0, 0, width, height);
    Graphics::Clear(background.Red(), background.Green(), background.Blue(), 255);
    Graphics::UseShader(nullptr);
    Graphics::ResetTransform();
    Graphics::SetOrtho2D({static_cast<float>(width), static_cast<float>(height)});
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    if (m_detector)
    {
        if (const auto& camera = m_detector->GetCamera())
        {
            camera->UpdateTexture();
            if (camera->GetTexture())
                m_texture = camera->GetTexture();
        }
        if (m_texture && m_texture->GetWidth() > 0 && m_texture->GetSize().y > 0)
        {
            const float w = static_cast<float>(width);
            const float h = static_cast<float>(height);
            const float tw = static_cast<float>(m_texture->GetWidth());
            const float th = static_cast<float>(m_texture->GetSize().y);
            const float s = std::min(w / tw, h / th);
            m_detector->Draw({(w - tw * s) / 2.0f, (h - th * s) / 2.0f}, {tw * s, th * s});
        }
    }
}

} // namespace qel
