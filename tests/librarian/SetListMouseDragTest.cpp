// One real mouse drag under the X server, on a display of its own (the
// pointer is the display's): slot A1 dragged onto A5 of the same window.
#include "librarian/SetListEditorTestSupport.h"

namespace {

using namespace Aldervine::Lumenfold;
using lftest::PumpMessagesUntil;

class SetListMouseDrag : public lftest::SetListFixture {
protected:
  // Runs xdotool against the test's display, the message loop running.
  static void Xdotool(const juce::StringArray& arguments) {
    juce::ChildProcess process;
    juce::StringArray command{"xdotool"};
    command.addArray(arguments);
    ASSERT_TRUE(process.start(command));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !process.isRunning(); }, 10000));
    EXPECT_EQ(process.getExitCode(), 0u) << command.joinIntoString(" ");
  }
  static juce::StringArray At(juce::Point<int> screen) {
    return {"mousemove", juce::String(screen.x), juce::String(screen.y)};
  }
  static juce::Point<int> CentreOnScreen(juce::Component& component) {
    return component.localPointToGlobal(component.getLocalBounds().getCentre());
  }
};

TEST_F(SetListMouseDrag, ASlotDraggedOntoAnotherMovesThere) {
  auto& editor = Open(OtherSetList());
  editor.GetWindow()->setTopLeftPosition(20, 20);
  Drain();
  const Slots start = editor.GetSlots();
  const auto from = CentreOnScreen(editor.GetCell(0));
  const auto to = CentreOnScreen(editor.GetCell(4));
  Xdotool(At(from));
  Xdotool({"mousedown", "1"});
  for (int step = 1; step <= 6; ++step)
    Xdotool(At(from + (to - from) * step / 6));
  ASSERT_TRUE(PumpMessagesUntil([&] { return editor.isDragAndDropActive(); }));
  const juce::var dragged = editor.getCurrentDragDescription();
  ASSERT_TRUE(dragged.isArray());
  EXPECT_EQ(static_cast<int>(dragged[0]), 1);
  EXPECT_EQ(static_cast<juce::int64>(dragged[1]), editor.GetIdentity());
  EXPECT_EQ(static_cast<int>(dragged[2]), 0);
  EXPECT_TRUE(editor.GetCell(0).IsDragging());
  // The drag follows the pointer's motion events: wiggle over the target
  // until the drag has reached it (the drag window may still be mapping).
  bool over = false;
  for (int wiggle = 0; wiggle < 50 && !over; ++wiggle) {
    Xdotool(At(to + juce::Point<int>(wiggle % 2, 0)));
    over = PumpMessagesUntil([&] { return editor.GetCell(4).IsDragOver(); }, 100);
  }
  ASSERT_TRUE(over);
  Xdotool({"mouseup", "1"});
  ASSERT_TRUE(PumpMessagesUntil([&] { return Undo().canUndo(); }));
  EXPECT_EQ(Undo().getUndoDescription(), "Move Slot");
  EXPECT_EQ(editor.GetSlots()[4], start[0]);
  EXPECT_EQ(editor.GetSlots()[0], InitPerformanceSlot());
  EXPECT_FALSE(editor.GetCell(4).IsDragOver());
  EXPECT_FALSE(editor.GetCell(0).IsDragging()) << "the mouse-up that ends the drag";
  EXPECT_EQ(editor.GetSelection().GetSelected(), std::vector<int>{4});
}

} // namespace
