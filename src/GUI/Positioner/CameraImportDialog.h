#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxComboBox;
class wxCommandEvent;

namespace qel {

class Camera;
class GraphicsWindow;
class Image;
class ImageTexture;

// Picks a video camera, shows its live picture and takes one frame as a
// picture of the board. Ends with wxID_OK when a snapshot was accepted.
class CameraImportDialog : public wxDialog
{
public:
    explicit CameraImportDialog(wxWindow* parent);
    ~CameraImportDialog() override;

    // Empty when none was taken (or the camera had no frame yet).
    std::shared_ptr<Image> GetSnapshot() const { return m_snapshot; }

    void OnCameraSelected(wxCommandEvent& event);
    void TakeSnapshot(wxCommandEvent& event);
    // One paint of the preview, with the shared context current.
    void DrawPreview(int width, int height);

    const std::shared_ptr<Camera>& GetCamera() const { return m_camera; }
    const std::shared_ptr<ImageTexture>& GetPreviewTexture() const { return m_texture; }
    bool IsFrozen() const { return m_frozen; }
    wxComboBox* GetCameraChoice() const { return m_cameras; }
    GraphicsWindow* GetPreview() const { return m_preview; }

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
    std::shared_ptr<Camera> m_camera;
    std::shared_ptr<ImageTexture> m_texture;
    std::shared_ptr<Image> m_snapshot;
    wxTimer m_timer;
    GraphicsWindow* m_preview = nullptr;
    wxComboBox* m_cameras = nullptr;
    bool m_frozen = false;
};

} // namespace qel
