#pragma once

#include <array>

namespace Aldervine::Lumenfold {

// The main window's twelve commands as the menus, the keys and the table's
// context menu offer them: their texts, categories and default keys, and
// when each may run. Plain values: the window's command target turns them
// into the toolkit's command information.
class MainWindowCommands {
public:
  // The toolkit's standard ids of the three commands that are not our own.
  static constexpr int kDelete = 0x1002;
  static constexpr int kSelectAll = 0x1006;
  static constexpr int kDeselectAll = 0x1007;
  // Open Set List Editor opens at most this many windows at once.
  static constexpr int kMaxSetListEditors = 7;

  struct Command {
    int mId;
    const char* mShortName;
    const char* mDescription;
    const char* mCategory;
    char mKey;        // pressed with the command modifier; 0: no default key
    bool mShift;      // with shift as well
    bool mTranslated; // the texts go through the toolkit's translation
  };
  static constexpr int kNumCommands = 12;

  // In the order the target lists them.
  static const std::array<Command, kNumCommands>& GetCommands();
  // Null for an id that is not one of the twelve.
  static const Command* Find(int id);

  // What the database table shows. Only the facts that the command in
  // question depends on are asked for: the write-protection scan reads every
  // selected row's record.
  class Table {
  public:
    virtual ~Table() = default;
    virtual int GetNumSelectedRows() = 0;
    // Whether some selected row's record is write-protected; a row whose
    // record cannot be read is not.
    virtual bool IsAnySelectedRowWriteProtected() = 0;
    // Whether every selected row's record has this data type (a row without
    // a record has type 0); true when nothing is selected.
    virtual bool AreSelectedRowsAllOfType(int dataType) = 0;
    // Whether the current filter lists this data type.
    virtual bool DoesViewShowType(int dataType) = 0;
  };

  // Whether the command may run now. Every command needs a connected, idle
  // application and the database table (null: the list view is down). The
  // table is missing for a moment after the backup/restore panel is left
  // and before the list view is rebuilt, while the application is already
  // idle: a command arriving then does nothing. False for unknown ids.
  static bool IsEnabled(int id, bool connected, bool busy, Table* table);
};

} // namespace Aldervine::Lumenfold
