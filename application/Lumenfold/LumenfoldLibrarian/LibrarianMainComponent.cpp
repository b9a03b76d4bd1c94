#include "application/Lumenfold/LumenfoldLibrarian/LibrarianMainComponent.h"

#include "application/Lumenfold/Common/ApplicationBase.h"
#include "application/Lumenfold/Common/CommandIDs.h"

namespace Aldervine::Lumenfold {

namespace {
namespace StandardIDs = juce::StandardApplicationCommandIDs;

bool IsReady() {
  const auto* application = ApplicationBase::GetInstance();
  return application != nullptr && application->IsConnected() && !application->IsBusy();
}
} // namespace

LibrarianMainComponent::LibrarianMainComponent() : mHeader(std::make_unique<juce::Component>("Header")) {
  addAndMakeVisible(*mHeader);
}

LibrarianMainComponent::~LibrarianMainComponent() = default;

void LibrarianMainComponent::resized() {
  auto area = getLocalBounds();
  mHeader->setBounds(area.removeFromTop(kHeaderHeight));
  GetConnectionComponent().setBounds(area);
}

void LibrarianMainComponent::HandleConnected() {
  MainWindowComponentBase::HandleConnected();
}

void LibrarianMainComponent::HandleDisconnected() {
  MainWindowComponentBase::HandleDisconnected();
}

bool LibrarianMainComponent::IsDeviceRebooting() const {
  return false;
}

juce::ApplicationCommandTarget* LibrarianMainComponent::getNextCommandTarget() {
  return juce::JUCEApplication::getInstance();
}

void LibrarianMainComponent::getAllCommands(juce::Array<juce::CommandID>& commands) {
  commands.add(CommandIDs::Backup, CommandIDs::Restore, CommandIDs::Import, CommandIDs::Export,
               CommandIDs::ExportBundle, CommandIDs::Duplicate, CommandIDs::NewSetList, CommandIDs::OpenSetListEditor,
               CommandIDs::SelectOnSynth, StandardIDs::del, StandardIDs::selectAll, StandardIDs::deselectAll);
}

void LibrarianMainComponent::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) {
  // Without the database table nothing is selected: only the commands that
  // need no selection can be enabled.
  const bool ready = IsReady();
  const auto command = juce::ModifierKeys::commandModifier;
  switch (commandID) {
  case CommandIDs::Import:
    result.setInfo("Import...", "Import object into database", "General", 0);
    result.addDefaultKeypress('i', command);
    result.setActive(ready);
    break;
  case CommandIDs::Export:
    result.setInfo("Export...", "Export selected objects", "General", 0);
    result.addDefaultKeypress('i', command | juce::ModifierKeys::shiftModifier);
    result.setActive(false);
    break;
  case CommandIDs::ExportBundle:
    result.setInfo("Export Bundle...", "Export selected objects in a single bundle file", "General", 0);
    result.setActive(false);
    break;
  case CommandIDs::Backup:
    result.setInfo("Backup...", "Backup the system", "General", 0);
    result.setActive(ready);
    break;
  case CommandIDs::Restore:
    result.setInfo("Restore...", "Restore from a saved backup", "General", 0);
    result.setActive(ready);
    break;
  case CommandIDs::OpenSetListEditor:
    result.setInfo("Open Set List Editor", "Open set list edit window for selected set list", "Editing", 0);
    result.setActive(false);
    break;
  case CommandIDs::Duplicate:
    result.setInfo("Duplicate", "Duplicate selected items", "Editing", 0);
    result.setActive(false);
    break;
  case CommandIDs::NewSetList:
    result.setInfo("New Set List", "Create a new empty set list", "Editing", 0);
    result.setActive(false);
    break;
  case CommandIDs::SelectOnSynth:
    result.setInfo("Select On Synth", "Select performance on synth", "General", 0);
    result.setActive(false);
    break;
  case StandardIDs::del:
    result.setInfo(TRANS("Delete"), TRANS("Delete selected objects"), "Editing", 0);
    result.setActive(false);
    break;
  case StandardIDs::selectAll:
    result.setInfo(TRANS("Select All"), TRANS("Select all objects"), "Editing", 0);
    result.addDefaultKeypress('a', command);
    result.setActive(ready);
    break;
  case StandardIDs::deselectAll:
    result.setInfo(TRANS("Deselect All"), TRANS("Clears selection"), "Editing", 0);
    result.setActive(false);
    break;
  default:
    break;
  }
}

bool LibrarianMainComponent::perform(const InvocationInfo&) {
  // The database list, import, export, backup and restore are not part of
  // this window yet: nothing here performs a command.
  return false;
}

} // namespace Aldervine::Lumenfold
