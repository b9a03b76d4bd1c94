#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "core/Database/SoundDatabaseViewBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace Aldervine::Lumenfold {

// The metadata inspector at the right of the table. Its place in the main
// window is here: a minimum width of 100 through its constrainer, a resizer
// on its left edge, the stored width, and listening to the table's database
// view from the moment it is built until it is destroyed. Showing and editing
// the selection's metadata is still to come: InspectCurrentSelection only
// counts the requests.
class LibrarianMainComponent::InspectorComponent : public juce::Component, public SoundDatabaseViewBase::Listener {
public:
  static constexpr int kMinimumWidth = 100;

  // Listens to the view (not owned; it outlives the inspector).
  explicit InspectorComponent(SoundDatabaseViewBase* view);
  ~InspectorComponent() override;

  void paint(juce::Graphics& g) override;
  void resized() override;

  // Shows the table's current selection.
  void InspectCurrentSelection();
  void SoundDatabaseViewUpdated(SoundDatabaseViewBase* view) override;

  juce::ComponentBoundsConstrainer& GetConstrainer() { return mConstrainer; }
  juce::ResizableEdgeComponent& GetResizer() { return *mResizer; }
  int GetNumInspectRequests() const { return mNumInspectRequests; }
  int GetNumViewUpdates() const { return mNumViewUpdates.load(); }

private:
  SoundDatabaseViewBase* mView;
  juce::ComponentBoundsConstrainer mConstrainer;
  std::unique_ptr<juce::ResizableEdgeComponent> mResizer;
  int mNumInspectRequests = 0;
  std::atomic<int> mNumViewUpdates{0};
};

} // namespace Aldervine::Lumenfold
