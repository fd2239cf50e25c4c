#pragma once

#include <memory>

#include <wx/panel.h>

class wxComboBox;
class wxCommandEvent;
class wxSlider;

namespace qel {

class CameraProbeDetector;
class GraphicsWindow;
class ImageTexture;
class LiveTrackingParameters;

// The live-tracking preview with the detection overlay beside the camera
// exposure and the probe model. Settings reach the parameters at once and,
// while a detector is set, its camera and detection too. GUI thread only.
class LiveTrackingParametersPanel : public wxPanel
{
public:
    // Not owned: the page keeps the parameters alive.
    LiveTrackingParametersPanel(wxWindow* parent, LiveTrackingParameters& parameters);
    ~LiveTrackingParametersPanel() override;

    // Possibly empty: the preview then shows the background.
    void SetDetector(std::shared_ptr<CameraProbeDetector> detector);
    const std::shared_ptr<CameraProbeDetector>& GetDetector() const { return m_detector; }
    const std::shared_ptr<ImageTexture>& GetFrameTexture() const { return m_texture; }

    GraphicsWindow* GetPreview() const { return m_preview; }
    wxSlider* GetExposureSlider() const { return m_exposure; }
    wxComboBox* GetProbeModel() const { return m_model; }

    // The handlers, public for tests.
    void OnExposure(wxCommandEvent& event);
    void OnProbeModel(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);

    // One paint of the preview, with the shared context current.
    void DrawPreview(int width, int height);

private:
    LiveTrackingParameters& m_parameters;
    std::shared_ptr<CameraProbeDetector> m_detector;
    std::shared_ptr<ImageTexture> m_texture;
    GraphicsWindow* m_preview = nullptr;
    wxSlider* m_exposure = nullptr;
    wxComboBox* m_model = nullptr;
};

} // namespace qel
