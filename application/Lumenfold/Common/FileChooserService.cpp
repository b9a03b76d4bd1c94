/*
 * Builds chooser requests and runs each one through an asynchronously launched juce::FileChooser.
 * The factories pair a title, a start and patterns with the browser flags for one kind of choice.
 * Choose keeps each chooser in mOpen so that it lives while its dialog is up. The launch callback
 * copies the results, takes the chooser out of mOpen and then runs the completion.
 */
#include "application/Lumenfold/Common/FileChooserService.h"

#include "application/Lumenfold/Common/ThreadChecks.h"

#include <algorithm>

namespace Aldervine::Lumenfold {

namespace {
using Flags = juce::FileBrowserComponent;
} // namespace

FileChooserRequest FileChooserRequest::OpenFile(const juce::String& title, const juce::File& start,
                                                const juce::String& patterns) {
  return {title, start, patterns, Flags::openMode | Flags::canSelectFiles};
}

FileChooserRequest FileChooserRequest::OpenFiles(const juce::String& title, const juce::File& start,
                                                 const juce::String& patterns) {
  return {title, start, patterns, Flags::openMode | Flags::canSelectFiles | Flags::canSelectMultipleItems};
}

FileChooserRequest FileChooserRequest::Folder(const juce::String& title, const juce::File& start) {
  // A folder request carries the "*" pattern, so it compares equal only to another request with
  // that pattern.
  return {title, start, "*", Flags::openMode | Flags::canSelectDirectories};
}

FileChooserRequest FileChooserRequest::SaveFile(const juce::String& title, const juce::File& start,
                                                const juce::String& patterns) {
  return {title, start, patterns, Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting};
}

bool FileChooserRequest::operator==(const FileChooserRequest& other) const {
  // Every field is compared, flags included, so an open request and a save request with the same
  // title and start are unequal.
  return mTitle == other.mTitle && mStart == other.mStart && mPatterns == other.mPatterns && mFlags == other.mFlags;
}

JuceFileChooserService::~JuceFileChooserService() = default;

void JuceFileChooserService::Choose(const FileChooserRequest& request, Completion completion) {
  LF_CHECK_MESSAGE_THREAD();
  auto chooser = std::make_unique<juce::FileChooser>(request.mTitle, request.mStart, request.mPatterns,
                                                     /*useOSNativeDialogBox*/ true,
                                                     /*treatFilePackagesAsDirectories*/ false,
                                                     /*parentComponent*/ nullptr);
  // The unique_ptr moves into mOpen; the raw pointer is what the callback uses to find that entry
  // again.
  auto* raw = chooser.get();
  mOpen.push_back(std::move(chooser));
  raw->launchAsync(request.mFlags, [this, raw, completion = std::move(completion)](const juce::FileChooser& done) {
    // The results are copied before the chooser can be destroyed below.
    FileChooserResult result{done.getResults()};
    // JUCE has let go of the dialog before this call and touches the chooser
    // no more after it, so the chooser can go now.
    const auto it = std::find_if(mOpen.begin(), mOpen.end(), [raw](const auto& c) { return c.get() == raw; });
    // The chooser is moved out rather than erased in place, so it is destroyed only when this
    // lambda returns, after the completion has run.
    std::unique_ptr<juce::FileChooser> finished;
    if (it != mOpen.end()) {
      finished = std::move(*it);
      // The chooser is erased before the completion runs, so a chooser launched from the
      // completion goes into a vector that no longer holds this one.
      mOpen.erase(it);
    }
    // The completion may ask for the next chooser.
    if (completion)
      completion(result);
  });
}

} // namespace Aldervine::Lumenfold
