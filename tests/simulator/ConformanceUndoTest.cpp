// Conformance cases of the undo service.

#include "ConformanceFixture.h"

namespace conformance {

// UndoCases gives one case per undo service method; every case except BeginNewTransaction arranges
// a transaction first, so its act starts from a known undo or redo state.
std::vector<MethodCase> UndoCases() {
  // Every change of an undo manager's state publishes its new status on its id.
  auto changes = [](std::function<void(Conformance&, int64_t)> call, bool canUndo, bool canRedo) {
    // The returned act runs call against the fixture's undo manager, reads the status back to
    // check the undo and redo flags, and expects exactly one status notice, keyed by that
    // manager's id.
    return [call, canUndo, canRedo](Conformance& t) {
      const int64_t manager = t.UndoManager();
      call(t, manager);
      const MP::UndoStatus s = t.UndoStatus();
      EXPECT_EQ(s.can_undo(), canUndo);
      EXPECT_EQ(s.can_redo(), canRedo);
      return Notices{{kUndoStatus, manager}};
    };
  };
  auto begin = [](Conformance& t) { t.BeginTransaction("Edit"); };
  // Leaves one undone transaction, so Redo and ClearFutureTransactions start with redo possible
  // and nothing left to undo.
  auto beginAndUndo = [](Conformance& t) {
    t.BeginTransaction("Edit");
    t.UndoOnce();
  };
  return {
      {"UndoService.GetStatus", begin,
       [](Conformance& t) {
         const MP::UndoStatus s = t.UndoStatus();
         EXPECT_TRUE(s.can_undo());
         EXPECT_EQ(s.undo_description(), "Edit");
         EXPECT_TRUE(s.is_dirty());
         MP::GetStatusRequest q;
         // An id the fixture's manager does not have; GetStatus answers RESULT_NO_OBJECT, and
         // neither status read causes notices, hence the empty list.
         q.set_undo_manager_id(0x7FFFFFFF);
         MP::GetStatusResponse r;
         t.undo->GetStatus(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_NO_OBJECT);
         return Notices{};
       }},
      {"UndoService.BeginNewTransaction", nullptr,
       changes([](Conformance& t, int64_t) { t.BeginTransaction("Edit"); }, true, false)},
      {"UndoService.Undo", begin, changes([](Conformance& t, int64_t) { t.UndoOnce(); }, false, true)},
      {"UndoService.Redo", beginAndUndo, changes([](Conformance& t, int64_t manager) {
         MP::RedoRequest q;
         q.set_undo_manager_id(manager);
         MP::RedoResponse r;
         t.undo->Redo(q, &r, kDeadline);
         EXPECT_EQ(r.result(), MP::RESULT_OK);
       }, true, false)},
      {"UndoService.ClearFutureTransactions", beginAndUndo, changes([](Conformance& t, int64_t manager) {
         MP::ClearFutureTransactionsRequest q;
         q.set_undo_manager_id(manager);
         MP::ClearFutureTransactionsResponse r;
         // After the only transaction was undone, dropping the redo side leaves neither undo nor
         // redo, hence false, false.
         t.undo->ClearFutureTransactions(q, &r, kDeadline);
       }, false, false)},
      {"UndoService.ClearUndoHistory", begin, changes([](Conformance& t, int64_t manager) {
         MP::ClearUndoHistoryRequest q;
         q.set_undo_manager_id(manager);
         MP::ClearUndoHistoryResponse r;
         // The arranged transaction is not undone here, so clearing the history removes the only
         // undo step and again leaves false, false.
         t.undo->ClearUndoHistory(q, &r, kDeadline);
       }, false, false)},
  };
}

} // namespace conformance
