// Controls: children, notifications, hit tests through the tree, animation hand-down and the
// transition peer (no GL context).
#include <memory>

#include <gtest/gtest.h>

#include "gl/Animation.h"
#include "gl/tests/ToolkitTestHelpers.h"

namespace {

using tktest::ScreenScope;
using tktest::TestControl;
using tktest::TestPage;

// Exercises the control tree with no GL context: callbacks and the notify flag, links between
// parents and children, hit tests, and motions stepped frame by frame. NoteCall appends each
// callback to the vector passed as user pointer, so that pointer must be a vector of
// ControlMessage, because the cast is unchecked. SteppingObject counts its draws and moves one
// step per draw, which lets the transition test compare frames with path points. Coordinates in
// the tests rest on ScreenScope's 800 x 480 screen, with object positions measured from its centre
// and y pointing up.
void NoteCall(int idControl, int wMsg, int wPara, void* lpPara, void* user) {
    static_cast<std::vector<tktest::ControlMessage>*>(user)->push_back({idControl, wMsg, wPara, lpPara});
}

// Advances its motion when drawn, without GL.
class SteppingObject : public CObjectGL {
  public:
    int renders = 0;
    void Render() override {
        ++renders;
        // The transition loop below ends only when this object's path has run out, so each draw
        // has to take a step.
        UpdateFrame();
        UpdateAnimationDone();
    }
};

TEST(ControlGL, NotifyFlagFollowsTheCallback) {
    TestControl c(5);
    EXPECT_EQ(c.GetID(), 5);
    EXPECT_FALSE(c.IsNotifyEnabled());
    c.SetNotify(nullptr, &c);
    EXPECT_TRUE(c.IsNotifyEnabled()); // set even without a callback...
    c.SetEnable(TRUE);
    EXPECT_FALSE(c.IsNotifyEnabled()); // ...until enabling finds none
    // Asking for notifications directly is refused as well while there is no callback.
    c.EnableNotify(TRUE);
    EXPECT_FALSE(c.IsNotifyEnabled());

    std::vector<tktest::ControlMessage> calls;
    c.SetNotify(NoteCall, &calls);
    c.SetEnable(FALSE); // disabling leaves it
    EXPECT_TRUE(c.IsNotifyEnabled());
    c.SetEnable(TRUE);
    EXPECT_TRUE(c.IsNotifyEnabled());
    c.Notify(NOTIFY_VALUE_CHANGED, 3, nullptr);
    // With the flag off the value 4 is dropped, so only the call with 3 is in the vector.
    c.EnableNotify(FALSE);
    c.Notify(NOTIFY_VALUE_CHANGED, 4, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].idControl, 5);
    EXPECT_EQ(calls[0].wMsg, NOTIFY_VALUE_CHANGED);
    EXPECT_EQ(calls[0].wPara, 3);
}

TEST(ControlGL, ChildrenAreKeptOnceAndHitThroughTheTree) {
    ScreenScope s(800, 480);
    TestControl parent(1, 100, 100), child(2, 40, 40);
    parent.SetPos(0, 0, 0, FALSE);
    // The child is linked to the same parent three times, by Initialize, AttachTo and AddChild,
    // and a null child is added too; the count must still end at 1.
    child.Initialize(2, &parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    child.AttachTo(&parent);
    parent.AddChild(&child);
    parent.AddChild(nullptr);
    EXPECT_EQ(parent.GetChildCount(), 1);
    EXPECT_EQ(child.GetParent(), &parent);
    // The child sticks out of the parent: the tree still reports the hit there.
    child.SetPos(80, 0, 0, FALSE); // {460, 220, 500, 260}
    // The qualified call bypasses the override and tests the parent's own box only, {350, 190,
    // 450, 290}; x 470 lies 20 to the right of it but inside the child.
    EXPECT_FALSE(static_cast<CObjectGL&>(parent).CObjectGL::HitTest({470, 240}));
    EXPECT_TRUE(parent.HitTest({470, 240}));
    parent.Show(FALSE, FALSE);
    EXPECT_FALSE(parent.HitTest({470, 240}));
    // Hiding the parent stops the search that starts at the parent; the child asked directly does
    // not look at its parent's state.
    EXPECT_TRUE(child.HitTest({470, 240}));
    parent.Show(TRUE, FALSE);
    parent.SetEnable(FALSE);
    EXPECT_FALSE(parent.HitTest({470, 240}));
    parent.SetEnable(TRUE);
    parent.RemoveChild(&child);
    EXPECT_EQ(parent.GetChildCount(), 0);
    EXPECT_FALSE(parent.HitTest({470, 240}));
}

TEST(ControlGL, DestructionDetachesBothWays) {
    auto parent = std::make_unique<TestControl>(1);
    auto a = std::make_unique<TestControl>(2);
    TestControl b(3);
    a->AttachTo(parent.get());
    b.AttachTo(parent.get());
    // The child has to take itself out of the parent's list when it dies, or the list would keep a
    // dangling pointer in front of b.
    a.reset();
    ASSERT_EQ(parent->GetChildCount(), 1);
    EXPECT_EQ(ControlOf(parent->GetChildren().GetHead()), &b);
    // The child survives its parent, without a link to it.
    parent.reset();
    EXPECT_EQ(b.GetParent(), nullptr);
    b.SetPos(10, 10, 0, FALSE); // walks no dead ancestor
    EXPECT_EQ(b.GetPosX(), 10.0f);
}

TEST(ControlGL, PendingNotificationKeepsTheAnimationPace) {
    TestControl c(1);
    EXPECT_TRUE(c.IsAnimationDone());
    c.SetPendingNotify(TRUE, NOTIFY_CLICK);
    // A pending notification alone makes the animation count as unfinished, while the transform is
    // done because nothing moves.
    EXPECT_FALSE(c.IsAnimationDone());
    EXPECT_TRUE(c.IsTransformDone());
    c.SetPendingNotify(FALSE, 0);
    EXPECT_TRUE(c.IsAnimationDone());
}

TEST(ControlGL, AnimationIsHandedToFollowingShownChildrenInView) {
    ScreenScope s(800, 480);
    TestControl parent(1), follows(2), hidden(3), outOfView(4), own(5);
    // The last three children each fail one condition for being handed the animation: shown, in
    // view, following the parent. Only the first meets them all.
    for (TestControl* c : {&follows, &hidden, &outOfView, &own})
        c->AttachTo(&parent);
    hidden.Show(FALSE, FALSE);
    outOfView.SetInView(FALSE);
    own.SetFollowParentAnimation(FALSE);

    parent.SetAnimation(22, nullptr); // children-follow off: only the parent
    EXPECT_EQ(parent.GetPathCount(), 15);
    EXPECT_EQ(follows.GetPathCount(), 0);

    parent.SetChildrenFollow(TRUE);
    parent.SetSkipOwnAnimation(TRUE);
    parent.SetAnimation(26, nullptr);
    // The parent keeps type 22 from the earlier call, so the new type 26 went to the children
    // without touching its own motion.
    EXPECT_EQ(parent.GetAnimationType(), 22); // skipped itself
    EXPECT_EQ(follows.GetAnimationType(), 26);
    EXPECT_EQ(follows.GetPathCount(), 15);
    EXPECT_EQ(hidden.GetPathCount(), 0);
    EXPECT_EQ(outOfView.GetPathCount(), 0);
    EXPECT_EQ(own.GetPathCount(), 0);
}

TEST(ControlGL, TransitionPeerIsDrawnUntilItsPathRunsOut) {
    ScreenScope s(800, 480);
    TestControl entering(1), other(2);
    SteppingObject leaving;
    EXPECT_TRUE(entering.RenderTransitionPeer()); // no peer
    EXPECT_FALSE(entering.SetTransitionPeer(nullptr));

    // Taking a page as peer ends that page's own transition.
    TestControl previous(3);
    // Gives other a running transition first, so that there is something to end when entering
    // takes other as its peer.
    other.SetTransitionPeer(&previous);
    entering.SetTransitionPeer(&other);
    EXPECT_EQ(other.GetTransitionPeer(), nullptr);
    EXPECT_FALSE(other.IsTransitionActive());

    ASSERT_TRUE(entering.SetTransitionPeer(&leaving));
    // A peer without a path is dropped at once.
    EXPECT_TRUE(entering.RenderTransitionPeer());
    EXPECT_EQ(entering.GetTransitionPeer(), nullptr);

    entering.SetTransitionPeer(&leaving);
    leaving.SetAnimation(24, nullptr);
    // Entering has no motion of its own here; the peer's unfinished path alone holds both answers
    // at false.
    EXPECT_FALSE(entering.IsAnimationDone());
    EXPECT_FALSE(entering.IsTransformDone());
    int frames = 0;
    // The call returns false for each of the 15 drawn steps; the sixteenth finds the path used up,
    // returns true without drawing and drops the peer. Hence 15 frames and 15 renders.
    while (!entering.RenderTransitionPeer())
        ++frames;
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(leaving.renders, 15);
    // The path ends one full screen width to the left.
    EXPECT_NEAR(leaving.GetCurrentTransform().tx, -800.0f, 0.01);
    EXPECT_EQ(entering.GetTransitionPeer(), nullptr);
    EXPECT_TRUE(entering.IsAnimationDone());
}

TEST(ControlGL, ControlMessagesReachThePageThroughPanelOnNotify) {
    ScreenScope s(800, 480);
    TestPage page;
    page.Initialize(0x10000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    TestControl button(1042, 100, 60);
    button.Initialize(1042, &page, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    button.SetPos(-200, 100, 0, FALSE); // {150, 110, 250, 170}
    // The page travels as the user pointer, which is how PanelOnNotify knows where to deliver the
    // message.
    button.SetNotify(PanelOnNotify, &page);
    EXPECT_TRUE(page.OnTouchDown({200, 140}));
    EXPECT_EQ(page.GetCapturedChild(), &button);
    // The release is 2 right of and 1 below the press, still on the button, and counts as a click.
    page.OnTouchUp({202, 141});
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].idControl, 1042);
    EXPECT_EQ(page.messages[0].wMsg, NOTIFY_CLICK);
    EXPECT_EQ(page.messages[0].wPara, 7);
    EXPECT_EQ(page.messages[0].lpPara, &button);
    // Without a page as user pointer nothing is called.
    button.SetNotify(PanelOnNotify, nullptr);
    page.OnTouchDown({200, 140});
    page.OnTouchUp({200, 140});
    EXPECT_EQ(page.messages.size(), 1u);
}

} // namespace
