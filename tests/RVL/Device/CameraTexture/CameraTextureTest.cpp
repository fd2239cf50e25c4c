/*
 * Tests the life of a camera's texture: when a frame is uploaded, and on which thread the texture
 * is deleted once its camera is let go. Synthetic cameras replace the system's, and the test
 * thread holds the GL context. Each test fetches a camera, uploads its frame with UpdateTexture,
 * then either stops the frames or drops the last owner. A weak pointer to the texture shows when
 * the deletion really happens.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "../Camera/SyntheticCamera.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Graphics/ImageTexture.h"
#include "support/GlContext.h"

namespace qel::test {
namespace {

// The test thread holds the graphics context: it is the GUI thread here.
class CameraTextureTest : public GlTest, public SyntheticCameraFixture
{
protected:
    void TearDown() override
    {
        // A test's poster captures that test's locals by reference, so it must not stay installed
        // for the next one.
        Camera::SetGuiPoster(nullptr);
        GlTest::TearDown();
    }

    std::shared_ptr<Camera> CameraWithFrame()
    {
        cameras->Add("/dev/video0", "Other Camera", cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 0, 255)));
        auto camera = Camera::Get("/dev/video0");
        // Frames arrive asynchronously, so poll for the first one. After 30 seconds the camera is
        // returned anyway, with its frame time still 0.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (camera->GetFrameTime() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return camera;
    }
};

TEST_F(CameraTextureTest, UploadsOnlyWhenANewFrameArrived)
{
    auto camera = CameraWithFrame();
    ASSERT_NE(camera->GetFrameTime(), 0);
    camera->UpdateTexture();
    ASSERT_NE(camera->GetTexture(), nullptr);
    EXPECT_EQ(camera->GetTexture()->GetWidth(), 64);
    EXPECT_EQ(camera->GetTexture()->GetHeight(), 48);
    // The camera stops delivering: no new frame from here on.
    cameras->SetFrame("/dev/video0", cv::Mat());
    // A grab already counted may still be delivering the old picture. If 5 are counted here,
    // waiting for 7 lets grab 6 come back empty first.
    const int grabs = cameras->Snapshot("/dev/video0").grabs;
    ASSERT_TRUE(cameras->WaitForGrabs("/dev/video0", grabs + 2));
    // Takes up a last frame that may still be waiting, so the count read next is a steady
    // baseline.
    camera->UpdateTexture();
    const auto uploads = camera->GetUploadCount();
    camera->UpdateTexture();
    camera->UpdateTexture();
    EXPECT_EQ(camera->GetUploadCount(), uploads);
}

TEST_F(CameraTextureTest, TextureLetGoOnAWorkerIsDeletedOnTheGuiThread)
{
    std::vector<std::function<void()>> posted;
    std::mutex postedLock;
    // Only queues the work, so the test decides when it runs. The call may come from the worker,
    // hence the lock.
    Camera::SetGuiPoster([&](std::function<void()> work) {
        std::lock_guard lock(postedLock);
        posted.push_back(std::move(work));
    });
    auto camera = CameraWithFrame();
    camera->UpdateTexture();
    std::weak_ptr<ImageTexture> texture = camera->GetTexture();
    ASSERT_FALSE(texture.expired());

    // A scan task's thread lets the last owner go: no context there.
    std::thread worker([owner = std::move(camera)]() mutable { owner.reset(); });
    worker.join();
    EXPECT_FALSE(texture.expired()) << "deleted off the GUI thread";
    ASSERT_EQ(posted.size(), 1u);

    posted.front()(); // the GUI thread's turn
    EXPECT_TRUE(texture.expired());
    EXPECT_TRUE(TakeGlErrors().empty());
}

TEST_F(CameraTextureTest, WithoutAPosterTheNextUpdateOnTheGuiThreadDeletesIt)
{
    auto camera = CameraWithFrame();
    camera->UpdateTexture();
    std::weak_ptr<ImageTexture> texture = camera->GetTexture();
    std::thread worker([owner = std::move(camera)]() mutable { owner.reset(); });
    worker.join();
    EXPECT_FALSE(texture.expired());

    cameras->Add("/dev/video1", "Other Camera");
    auto other = Camera::Get("/dev/video1");
    // This camera has no picture of its own; its update is what deletes the texture left by the
    // first.
    other->UpdateTexture();
    EXPECT_TRUE(texture.expired());
}

TEST_F(CameraTextureTest, LetGoOnTheGuiThreadDeletesAtOnce)
{
    auto camera = CameraWithFrame();
    camera->UpdateTexture();
    std::weak_ptr<ImageTexture> texture = camera->GetTexture();
    camera.reset();
    EXPECT_TRUE(texture.expired());
}

} // namespace
} // namespace qel::test
