/*
 * Checks how an element tree shares out its space among nested sizers, passes mouse events on,
 * draws its entities and destroys them. A push adds a sizer to the current one and makes it
 * current, AddElement adds to the current one, and a pop goes back to the parent. Sizes and
 * positions come from Layout, so the tests that look at them, send mouse events or draw call it
 * first. RecordingEntity notes what reaches it in a journal that a test's entities share, so the
 * order across entities can be checked as one list.
 */
#include "RVL/Graphics/ElementTree.h"
#include "RVL/Graphics/Graphics.h"
#include "support/GlContext.h"
#include "support/LogCapture.h"
#include "support/RecordingEntity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qel {
namespace {

using ::testing::ElementsAre;
using test::RecordingEntity;

// The three lists run in parallel with one entry for each child, in order. The text and the
// child's index are there to name a failing case.
struct DivisionCase
{
    const char* what;
    float length;
    std::vector<float> minimums;
    std::vector<float> proportions;
    std::vector<float> expected;
};

class DivideLengthTest : public ::testing::TestWithParam<DivisionCase>
{
};

TEST_P(DivideLengthTest, GivesEachChildItsLength)
{
    const auto& c = GetParam();
    const auto lengths = ElementTree::DivideLength(c.length, c.minimums, c.proportions);
    ASSERT_EQ(lengths.size(), c.expected.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
    {
        // Catches a division by a zero sum of proportions, which would give an infinite or
        // undefined length.
        ASSERT_TRUE(std::isfinite(lengths[i])) << c.what << " child " << i;
        EXPECT_NEAR(lengths[i], c.expected[i], 1e-3) << c.what << " child " << i;
    }
}

// A child whose share falls below its minimum is fixed at the minimum, and the rest is shared
// among the others. Of 1000, the weight 0.01 would get about 9.9, so it takes 48 and the plot 952.
// Of 100 with weights 1 and 3, the first would get 25 and is fixed at 80; the second gets the
// remaining 20, although its own minimum is 40. Where both children fall short, nobody is left to
// give way, and the minimums stand even if they add up to 120 of 100.
INSTANTIATE_TEST_SUITE_P(
    Sizer, DivideLengthTest,
    ::testing::Values(DivisionCase{"plot beside a scale, wide", 1000, {10, 48}, {1, 0.01f}, {952, 48}},
                      DivisionCase{"plot beside a scale, narrow", 300, {10, 48}, {1, 0.01f}, {252, 48}},
                      DivisionCase{"flexible children share by proportion", 400, {0, 0}, {1, 3}, {100, 300}},
                      DivisionCase{"a share below the minimum keeps the minimum", 100, {80, 0}, {1, 1}, {80, 20}},
                      DivisionCase{"minimums beyond the length shrink the others", 100, {80, 40}, {1, 3}, {80, 20}},
                      DivisionCase{"zero length gives the minimums", 0, {10, 20}, {1, 1}, {10, 20}},
                      DivisionCase{"negative length gives the minimums", -4, {10, 20}, {1, 1}, {10, 20}},
                      DivisionCase{"no proportions give the minimums", 100, {10, 20}, {0, 0}, {10, 20}},
                      DivisionCase{"no child keeping a weight gives the minimums", 100, {60, 60}, {1, 1}, {60, 60}},
                      DivisionCase{"no children", 100, {}, {}, {}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class ElementTreeTest : public ::testing::Test
{
protected:
    // Hands out a bare pointer: the tree deletes the entities added to it, so a test must not
    // delete them or use them once the tree is gone.
    RecordingEntity* Entity(const std::string& name)
    {
        return new RecordingEntity(name, journal);
    }

    // Declared before the tree, so it is destroyed after it and can still take the entries written
    // while the entities go.
    std::shared_ptr<RecordingEntity::Journal> journal = std::make_shared<RecordingEntity::Journal>();
    ElementTree tree;
};

TEST_F(ElementTreeTest, HorizontalSizerWithSpacingInsetsItsChildrenOnAllSides)
{
    ASSERT_TRUE(tree.PushHorizontalSizer(1, 0, 5));
    auto* a = Entity("A");
    auto* b = Entity("B");
    tree.AddElement(a, 1, 0, {});
    tree.AddElement(b, 3, 0, {});
    // The spacing of 5 on all sides leaves 400 x 190, shared 1 to 3. There is no gap between the
    // children, so B starts at 5 + 100 = 105.
    tree.Layout({410, 200}, 1.0f);

    const auto& sizer = *tree.GetRoot().GetSizer()->children.front().GetSizer();
    EXPECT_EQ(sizer.children[0].position, (Vector<float, 2>{5, 5}));
    EXPECT_EQ(sizer.children[1].position, (Vector<float, 2>{105, 5}));
    EXPECT_EQ(a->size, (Vector<float, 2>{100, 190}));
    EXPECT_EQ(b->size, (Vector<float, 2>{300, 190}));
}

// A tree drawn into a framebuffer of twice the logical pixels each way (a
// display scale of 2): minimums and spacings are logical pixels, and every
// entity is told the scale for its own fonts, lines and margins.
TEST_F(ElementTreeTest, AtAScaleMinimumsAndSpacingsGrowAndEveryEntityLearnsTheScale)
{
    ASSERT_TRUE(tree.PushHorizontalSizer(1, 0, 5));
    auto* plot = Entity("plot");
    auto* scale = Entity("scale");
    tree.AddElement(plot, 1, 10, {});
    tree.AddElement(scale, 0.01f, 48, {});
    // The spacing becomes 10 and the minimum 96. Of the remaining 1980 the weight 0.01 would get
    // about 20, so the scale takes 96 and the plot 1884, and the scale starts at 10 + 1884 = 1894.
    tree.Layout({2000, 800}, 2.0f);

    const auto& sizer = *tree.GetRoot().GetSizer()->children.front().GetSizer();
    EXPECT_EQ(sizer.children[0].position, (Vector<float, 2>{10, 10}));
    EXPECT_EQ(scale->size, (Vector<float, 2>{96, 780}));
    EXPECT_EQ(plot->size, (Vector<float, 2>{1884, 780}));
    EXPECT_EQ(sizer.children[1].position, (Vector<float, 2>{1894, 10}));
    EXPECT_EQ(plot->dpiScale, 2.0f);
    EXPECT_EQ(scale->dpiScale, 2.0f);

    // Laid out again at an ordinary scale, as before.
    tree.Layout({1010, 400}, 1.0f);
    // The minimum is 48 again and not the 96 of the first layout: scaling must start from the
    // logical values each time and not build up.
    EXPECT_EQ(scale->size, (Vector<float, 2>{48, 390}));
    EXPECT_EQ(plot->size, (Vector<float, 2>{952, 390}));
    EXPECT_EQ(plot->dpiScale, 1.0f);
}

TEST_F(ElementTreeTest, RootStacksChildrenFromTopToBottom)
{
    auto* a = Entity("A");
    auto* b = Entity("B");
    tree.AddElement(a, 1, 0, {});
    tree.AddElement(b, 1, 30, {});
    // Both shares are 50, above B's minimum of 30, so the minimum changes nothing.
    tree.Layout({200, 100}, 1.0f);
    EXPECT_EQ(a->size, (Vector<float, 2>{200, 50}));
    EXPECT_EQ(b->size, (Vector<float, 2>{200, 50}));
    EXPECT_EQ(tree.GetRoot().GetSizer()->children[1].position, (Vector<float, 2>{0, 50}));
}

TEST_F(ElementTreeTest, NullEntityAddsNothing)
{
    EXPECT_FALSE(tree.AddElement(nullptr, 1, 0, {}));
    EXPECT_TRUE(tree.GetRoot().GetSizer()->children.empty());
}

TEST_F(ElementTreeTest, PopAtTheRootIsALoggedErrorAndKeepsTheRootCurrent)
{
    test::LogCapture log;
    EXPECT_FALSE(tree.PopSizer());
    EXPECT_TRUE(log.Contains("Error: Cannot pop sizer on interactive window"));
    // The root has no parent to go back to, so it stays current and elements can still be added.
    EXPECT_EQ(tree.GetCurrentSizer(), &tree.GetRoot());
}

// Sizers pushed after others must not move the earlier ones: their
// children point at them, and so does the current sizer.
TEST_F(ElementTreeTest, ManySiblingSizersKeepTheirChildrensParentsValid)
{
    // Forty siblings would make a growing array move its contents several times; the comparisons
    // of addresses here and below would then fail.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(tree.PushHorizontalSizer(1, 0, 0));
        tree.AddElement(Entity("E" + std::to_string(i)), 1, 0, {});
        ASSERT_TRUE(tree.PopSizer());
        ASSERT_EQ(tree.GetCurrentSizer(), &tree.GetRoot());
    }
    for (const auto& sizer : tree.GetRoot().GetSizer()->children)
        EXPECT_EQ(sizer.GetSizer()->children.front().parent, &sizer);
}

TEST_F(ElementTreeTest, MovesReachEveryEntityAndThePressOnlyTheOneUnderTheCursor)
{
    tree.PushHorizontalSizer(1, 0, 10);
    tree.AddElement(Entity("A"), 1, 0, {});
    tree.AddElement(Entity("B"), 1, 0, {});
    tree.Layout({220, 120}, 1.0f); // A at (10, 10) 100 x 100, B at (110, 10)

    // An entity gets the position relative to its own corner: (30, 40) is (20, 30) for A and, less
    // (110, 10), (-80, 30) for B.
    tree.MouseMoved({30, 40});
    tree.LeftDown();
    tree.MouseMoved({150, 20});
    tree.LeftDown();
    tree.MouseMoved({5, 5}); // the spacing: no entity
    tree.LeftDown();
    EXPECT_EQ(tree.GetPressTarget(), nullptr);
    // Unlike the press, the release goes to both entities wherever the cursor is, so one that was
    // pressed hears of it even after the cursor has left.
    tree.MouseReleased();
    EXPECT_THAT(*journal, ElementsAre("A move 20,30", "B move -80,30", "A down 0", "A move 140,10", "B move 40,10",
                                      "B down 0", "A move -5,-5", "B move -105,-5", "A up 0", "B up 0"));
}

TEST_F(ElementTreeTest, RightAndBottomEdgesBelongToTheNextEntity)
{
    tree.PushHorizontalSizer(1, 0, 0);
    auto* a = Entity("A");
    tree.AddElement(a, 1, 0, {});
    tree.AddElement(Entity("B"), 1, 0, {});
    tree.Layout({200, 100}, 1.0f);
    // A covers x from 0 up to but not including 100, so a point on the shared edge has one owner,
    // B.
    tree.MouseMoved({100, 50});
    EXPECT_NE(tree.GetPressTarget(), a);
    // Height 100 ends before y = 100, and with nothing below there is no target.
    tree.MouseMoved({100, 100});
    EXPECT_EQ(tree.GetPressTarget(), nullptr);
}

TEST_F(ElementTreeTest, DestroyingDisconnectsBeforeTheEntityGoesAndChildrenGoInListOrder)
{
    // Lives outside the inner scope because the callbacks refer to it until the tree is destroyed.
    int redraws = 0;
    {
        ElementTree local;
        for (const char* name : {"A", "B", "C"})
        {
            auto* e = Entity(name);
            // Asks for a redraw in the middle of destruction. Were the callback still connected,
            // the count would rise above 1 after the scope.
            e->onDestroy = [e] { e->redrawSignal(); };
            local.AddElement(e, 1, 0, [&redraws] { ++redraws; });
        }
        // Shows that the connection works while the tree lives, so that the unchanged count
        // afterwards means it was cut.
        local.GetRoot().GetSizer()->children[1].GetEntity()->redrawSignal();
        EXPECT_EQ(redraws, 1);
    }
    EXPECT_EQ(redraws, 1);
    EXPECT_THAT(*journal, ElementsAre("A destroyed", "B destroyed", "C destroyed"));
}

// Drawing needs a context: entities are placed through the transform at
// their floored position, callbacks get the fractional rectangle.
class ElementTreeDrawTest : public test::GlTest
{
};

TEST_F(ElementTreeDrawTest, EntitiesAreTranslatedToTheirFlooredPosition)
{
    auto journal = std::make_shared<RecordingEntity::Journal>();
    ElementTree tree;
    tree.PushHorizontalSizer(1, 0, 0);
    tree.AddElement(new RecordingEntity("A", journal), 1, 0, {});
    auto* b = new RecordingEntity("B", journal);
    tree.AddElement(b, 2, 0, {});
    Vector<float, 2> callbackPosition, callbackSize;
    // A callback takes part in the layout like an entity, with a proportion and a minimum: 1, 2
    // and 1 parts of 100 give 25, 50 and 25.
    tree.AddDrawCallback([&](Vector<float, 2> p, Vector<float, 2> s) { callbackPosition = p, callbackSize = s; }, 1, 0);
    tree.Layout({100, 50}, 1.0f); // A 25, B 50 from 25, callback 25 from 75

    tree.MouseMoved({0, 0});
    const auto depth = Graphics::GetTransformDepth();
    tree.Draw();
    EXPECT_EQ(b->drawnAt, (Vector<float, 2>{25, 0}));
    EXPECT_EQ(callbackPosition, (Vector<float, 2>{75, 0}));
    EXPECT_EQ(callbackSize, (Vector<float, 2>{25, 50}));
    // The translation made for an entity has to be undone, or it would shift whatever is drawn
    // next.
    EXPECT_EQ(Graphics::GetTransformDepth(), depth);

    ElementTree odd;
    odd.PushHorizontalSizer(1, 0, 0);
    odd.AddElement(new RecordingEntity("C", journal), 1, 0, {});
    auto* d = new RecordingEntity("D", journal);
    odd.AddElement(d, 1, 0, {});
    odd.Layout({101, 50}, 1.0f); // D starts at 50.5
    odd.Draw();
    // The start of 50.5 is floored for drawing only; the size below keeps its half.
    EXPECT_EQ(d->drawnAt, (Vector<float, 2>{50, 0}));
    EXPECT_EQ(d->size, (Vector<float, 2>{50.5f, 50}));
}

} // namespace
} // namespace qel
