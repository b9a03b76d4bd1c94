/*
 * Wraps the display-free file writer, reader and format code for toolkit callers by turning
 * juce::String arguments into std::string, calling the matching Lumenfold free function and
 * turning the results back into juce::String. Each write reads the firmware version from the
 * device client and stamps the current Unix time. It also holds the modal overwrite question
 * shared by import and export. It keeps no state between calls.
 */
#include "application/Lumenfold/LumenfoldLibrarian/LibrarianFileUtility.h"

#include "application/Lumenfold/Common/ThreadChecks.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileFormat.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileReader.h"
#include "application/Lumenfold/LumenfoldLibrarian/Model/LibrarianFileWriter.h"
#include "core/API/DUV/DUVClient.h"
#include "core/Object/Object.h"
#include "core/Parameter/ParameterValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Aldervine::Lumenfold {

namespace {

constexpr const char* kVersionObjectPath = "|System Preferences|Version|Version";

} // namespace

std::string LibrarianFileUtility::ReadProductVersion() {
  // The only place that reaches for the device client; the client is safe to
  // call from any thread, and a closed one has no objects.
  DUVClient* client = DUVClient::sInstance;
  // With no client the version is empty, and the file is still written with an empty version text.
  if (client == nullptr)
    return {};
  const boost::intrusive_ptr<Object> object = client->GetObjectInternal(std::string(kVersionObjectPath));
  if (object == nullptr)
    return {};
  const ParameterValue value = object->GetValue();
  // A value that is not text, such as a number, gives an empty version rather than a converted
  // one.
  return value.IsString() ? std::string(value.GetConstString()) : std::string();
}

void LibrarianFileUtility::WriteExtendedFileInfo(CodedStreamOutput& stream, const juce::String& fileType,
                                                 const juce::String& notes) {
  Lumenfold::WriteExtendedFileInfo(stream, fileType.toStdString(), notes.toStdString(), ReadProductVersion(),
                                   CurrentUnixTime());
}

bool LibrarianFileUtility::CreateSinglePayloadStream(CodedStreamOutput& stream, const juce::String& path,
                                                     const juce::String& fileType, const juce::String& payloadType,
                                                     int numItems, const juce::String& notes) {
  return Lumenfold::CreateSinglePayloadStream(stream, path.toStdString(), fileType.toStdString(),
                                              payloadType.toStdString(), numItems, notes.toStdString(),
                                              ReadProductVersion(), CurrentUnixTime());
}

bool LibrarianFileUtility::ValidateFile(const juce::String& path, const juce::StringArray& acceptedKinds,
                                        int numPayloadsAfterFirst, juce::String& version, juce::String& creationDate,
                                        juce::String& notes) {
  std::vector<std::string> kinds;
  for (const auto& kind : acceptedKinds)
    kinds.push_back(kind.toStdString());
  ValidatedFileInfo info;
  // On failure, version, creationDate and notes keep whatever the caller passed in.
  if (!Lumenfold::ValidateFile(path.toStdString(), kinds, numPayloadsAfterFirst, info))
    return false;
  // The explicit byte count reads exactly the stored text and does not rely on a terminating null.
  version = juce::String::fromUTF8(info.mProductVersion.data(), static_cast<int>(info.mProductVersion.size()));
  creationDate = FormatCreationDate(info.mCreationUnixTime);
  notes = juce::String::fromUTF8(info.mNotes.data(), static_cast<int>(info.mNotes.size()));
  return true;
}

int LibrarianFileUtility::ShowModalOverwriteAlert(const juce::String& title, const juce::String& message,
                                                  bool& applyToAll) {
  LF_CHECK_MESSAGE_THREAD();
  juce::AlertWindow alert(title, juce::String(), juce::MessageBoxIconType::QuestionIcon, nullptr);
  alert.setMessage(message);
  // Unnamed: the alert would show a custom component's name above it.
  juce::ToggleButton toggle;
  toggle.setButtonText(kApplyToAllText);
  // The 120x24 size sets the height; changeWidthToFitText then replaces the width with the label's
  // width.
  toggle.setSize(120, 24);
  toggle.changeWidthToFitText();
  // The toggle starts unticked on every call, whatever applyToAll held on entry.
  toggle.setToggleState(false, juce::dontSendNotification);
  alert.addCustomComponent(&toggle);
  // No button takes the Return key: an answer is always chosen.
  alert.addButton("Cancel", kCancel, juce::KeyPress(juce::KeyPress::escapeKey));
  alert.addButton("Overwrite", kOverwrite);
  alert.addButton("Make Unique", kMakeUnique);
  // Returns the return value of the pressed button; Escape maps to kCancel, and a window closed
  // some other way returns 0, which also equals kCancel.
  const int result = alert.runModalLoop();
  // The toggle is not the alert's to delete.
  alert.removeCustomComponent(0);
  // Any result other than the two answers leaves applyToAll untouched.
  if (result != kOverwrite && result != kMakeUnique)
    return kCancel;
  applyToAll = toggle.getToggleState();
  return result;
}

juce::String LibrarianFileUtility::FormatCreationDate(uint64_t unixSeconds) {
  // Each English month name is passed through juce::translate, which returns the text unchanged
  // when there is no mapping, so untranslated months stay in English.
  LibrarianFileFormat::MonthNames months = LibrarianFileFormat::GetEnglishMonthNames();
  for (auto& month : months)
    month = juce::translate(juce::String(month)).toStdString();
  const std::string text = LibrarianFileFormat::FormatCreationDate(unixSeconds, months);
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

} // namespace Aldervine::Lumenfold
