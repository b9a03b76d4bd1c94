#pragma once

// The application's file choosers, behind one seam. Commands ask the
// application's service (ApplicationBase::GetFileChooser) with a request and
// go on in the completion, on the message thread:
//   app.GetFileChooser().Choose(FileChooserRequest::SaveFile("Select File Name for Backup", last, "*.lfbackup"),
//                               [this](const FileChooserResult& r) { if (!r.IsCancelled()) Backup(r.mFiles[0]); });
// The real service shows JUCE's file chooser (the desktop's dialog where
// there is one) without blocking the message thread. Tests replace it
// (ApplicationBase::SetFileChooser) with tests/support/ScriptedFileChooser.h,
// which records the requests and answers from a queue.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace Aldervine::Lumenfold {

// What to ask the user: juce::FileChooser's title, starting point and
// wildcards, and the juce::FileBrowserComponent flags of its launch.
struct FileChooserRequest {
  juce::String mTitle;
  juce::File mStart;      // the file or folder the chooser starts at
  juce::String mPatterns; // wildcards separated by ';' ("*.lfperf;*.lfbundle;")
  int mFlags = 0;         // juce::FileBrowserComponent::FileChooserFlags

  // One existing file.
  static FileChooserRequest OpenFile(const juce::String& title, const juce::File& start, const juce::String& patterns);
  // One or more existing files, returned in the chooser's order.
  static FileChooserRequest OpenFiles(const juce::String& title, const juce::File& start, const juce::String& patterns);
  // A folder.
  static FileChooserRequest Folder(const juce::String& title, const juce::File& start);
  // A file name to write, with the chooser's warning about an existing file.
  static FileChooserRequest SaveFile(const juce::String& title, const juce::File& start, const juce::String& patterns);

  bool operator==(const FileChooserRequest& other) const;
};

// What the user chose: the files in the chooser's order, none when the user
// cancelled.
struct FileChooserResult {
  juce::Array<juce::File> mFiles;
  bool IsCancelled() const { return mFiles.isEmpty(); }
};

class FileChooserService {
public:
  using Completion = std::function<void(const FileChooserResult&)>;

  virtual ~FileChooserService() = default;

  // Message thread only. Shows the chooser and returns at once; the
  // completion runs later on the message thread, exactly once, unless the
  // service is destroyed first (then never).
  virtual void Choose(const FileChooserRequest& request, Completion completion) = 0;
};

// juce::FileChooser, launched asynchronously: the native dialog where the
// desktop has one (treating file packages as files, no parent component),
// else JUCE's own dialog box as a modal window.
class JuceFileChooserService : public FileChooserService {
public:
  ~JuceFileChooserService() override;
  void Choose(const FileChooserRequest& request, Completion completion) override;

private:
  // The open choosers; destroying one closes its dialog without a result.
  std::vector<std::unique_ptr<juce::FileChooser>> mOpen;
};

} // namespace Aldervine::Lumenfold
