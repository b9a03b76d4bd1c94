#pragma once

#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/InspectorModel.h"
#include "core/Database/SoundDatabaseViewBase.h"

#include <Poco/UUID.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Aldervine::Lumenfold {

class ApplicationBase;

// The metadata inspector at the right of the table: the name, author,
// collection, category and notes of the selected items (the values they
// share; "<Multiple Values>" where they differ, "<Multiple Types>" in the
// category box for items of different kinds), a lock when one of them is
// write-protected, and editing of each field, written to every inspected item
// as one undoable action on a worker thread. The merge and what an edit
// writes are InspectorModel's; this component shows and forwards.
//
// Threads: the message thread, except SoundDatabaseViewUpdated, which comes
// on the device client's thread and only posts the next inspection.
class LibrarianMainComponent::InspectorComponent : public juce::Component,
                                                   public juce::AsyncUpdater,
                                                   public SoundDatabaseViewBase::Listener {
public:
  // A field's editor: its edit is committed when it loses the focus with a
  // changed text; Return hands the focus to the table, which commits.
  class MetadataTextEditor : public juce::TextEditor {
  public:
    MetadataTextEditor(const juce::String& name, InspectorComponent& owner);

    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    // The text as it was when the editor last gained the focus.
    const juce::String& GetLastText() const { return mLastText; }

  private:
    bool IsEditable();

    InspectorComponent& mOwner;
    juce::String mLastText;
  };

  // The category box: a choice of the user is committed at once.
  class MetadataComboBox : public juce::ComboBox {
  public:
    MetadataComboBox(const juce::String& name, InspectorComponent& owner);

    void valueChanged(juce::Value& value) override;
    // The content of an inspection, set without a change of its own being
    // taken for the user's.
    void ShowChoices(const CategoryChoices& choices);

    bool ShowsMultipleValues() const { return mShowsMultipleValues; }

  private:
    InspectorComponent& mOwner;
    int mLastSelectedId = 0;
    juce::String mLastText;
    bool mShowsMultipleValues = false;
  };

  static constexpr int kMinimumWidth = 100;
  static constexpr int kNameLength = 24;
  static constexpr int kIconSize = 22;
  static constexpr const char* kUpdateErrorTitle = "Update Metadata Error";
  static constexpr const char* kItemsNotFoundMessage =
      "The items could not be found on the device; the change was not made.";
  static constexpr const char* kBackupFailedMessage = "Failed to backup objects before update";

  // Over the table's list and its database view (both outlive the
  // inspector); the application gives the device, the undo history, the
  // preferences and the busy flag (null: nothing is read or written).
  InspectorComponent(ListComponent& list, ApplicationBase* application);
  // Stores the width, then leaves the view (waiting for a notice in flight).
  ~InspectorComponent() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  void handleAsyncUpdate() override;
  void SoundDatabaseViewUpdated(SoundDatabaseViewBase* view) override;

  // Reads the records of the table's selection and shows them.
  void InspectCurrentSelection();
  // Writes the edited field (by its editor's name) to every inspected item
  // as one undoable action.
  void UpdateMetadata(const juce::String& fieldName);

  juce::ComponentBoundsConstrainer& GetConstrainer() { return mConstrainer; }
  juce::ResizableEdgeComponent& GetResizer() { return *mResizer; }
  MetadataTextEditor& GetEditor(MetadataField field);
  MetadataComboBox& GetCategoryBox() { return *mCategoryBox; }
  juce::DrawableImage& GetWriteProtectIcon() { return *mWriteProtectIcon; }
  const std::vector<Poco::UUID>& GetInspectedItems() const { return mInspectedItems; }

private:
  std::unique_ptr<juce::ResizableEdgeComponent> mResizer;
  std::unique_ptr<juce::Label> mNameLabel;
  std::unique_ptr<juce::Label> mAuthorLabel;
  std::unique_ptr<juce::Label> mCollectionLabel;
  std::unique_ptr<juce::Label> mCategoryLabel;
  std::unique_ptr<juce::Label> mNotesLabel;
  std::unique_ptr<MetadataTextEditor> mNameEditor;
  std::unique_ptr<MetadataTextEditor> mAuthorEditor;
  std::unique_ptr<MetadataTextEditor> mCollectionEditor;
  std::unique_ptr<MetadataComboBox> mCategoryBox;
  std::unique_ptr<MetadataTextEditor> mNotesEditor;
  std::unique_ptr<juce::DrawableImage> mWriteProtectIcon;
  ListComponent& mList;
  SoundDatabaseViewBase* mView;
  ApplicationBase* mApplication;
  juce::ComponentBoundsConstrainer mConstrainer;
  std::vector<Poco::UUID> mInspectedItems;
  // The rows the fields show, and whether their records may have changed
  // since (the view reported new results, or an edit was dropped): the same
  // selection set again, as after an edit's refresh, is read only then.
  SparseSet<long long> mShownRowIds;
  std::atomic<bool> mRecordsMayHaveChanged{true};
};

} // namespace Aldervine::Lumenfold
