#pragma once

#include "core/Storage/CodedStream.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

namespace Aldervine::Lumenfold {

// The leading part of every librarian file and the check of a file before it
// is read, with the toolkit's strings; the layouts and checks themselves are
// in Model/LibrarianFileWriter.h and Model/LibrarianFileReader.h; and the
// overwrite question that import and export share. No state, no locks: the
// file operations may be called on any thread, the question on the message
// thread only.
class LibrarianFileUtility {
public:
  LibrarianFileUtility() = delete;

  // Appends the sized ExtendedFileInfo record: the kind, "lumenfold", the
  // instrument's firmware version text, the time now and the notes.
  static void WriteExtendedFileInfo(CodedStreamOutput& stream, const juce::String& fileType,
                                    const juce::String& notes);

  // Opens the file and writes its header of two entries and the record; the
  // caller writes numItems sized messages and then must check stream.Close(),
  // which alone makes the file appear at the path. False when the file cannot
  // be opened.
  static bool CreateSinglePayloadStream(CodedStreamOutput& stream, const juce::String& path,
                                        const juce::String& fileType, const juce::String& payloadType, int numItems,
                                        const juce::String& notes);

  // True when the file is one of ours of an accepted kind with
  // numPayloadsAfterFirst + 1 payload entries; only then are the firmware
  // version, the creation date as text and the notes written.
  static bool ValidateFile(const juce::String& path, const juce::StringArray& acceptedKinds,
                           int numPayloadsAfterFirst, juce::String& version, juce::String& creationDate,
                           juce::String& notes);

  // The answers of the overwrite question.
  static constexpr int kCancel = 0;
  static constexpr int kOverwrite = 1;
  static constexpr int kMakeUnique = 2;
  static constexpr const char* kApplyToAllText = "Apply to All";

  // Asks, modally, whether to overwrite an existing item or file, make a
  // unique one, or cancel, with the toggle "Apply to All". Returns kCancel
  // (also for Escape or a closed alert; applyToAll is then left as it was),
  // kOverwrite or kMakeUnique (applyToAll then takes the toggle's state).
  // Runs a nested message loop. Message thread only.
  static int ShowModalOverwriteAlert(const juce::String& title, const juce::String& message, bool& applyToAll);

  // "5 Mar 2020 3:07:09pm" in local time, the month through the translation.
  static juce::String FormatCreationDate(uint64_t unixSeconds);

  // The text of the instrument's "|System Preferences|Version|Version", empty
  // when not connected, missing or not a text. May ask the instrument.
  static std::string ReadProductVersion();
};

} // namespace Aldervine::Lumenfold
