/*
 * Judges a box by the evidence at hand: the serials remembered in this run first, then the
 * ledger's state for the SN it holds. The first match decides, and without one the default kServe
 * stands.
 */
#include "provision/already_done.h"

namespace qx740::provision {

DoneCheck CheckAlreadyDone(const BoxIdentity& box, bool keyIsSn, bool hasRow, Ledger* ledger,
                           const RunMemory& memory) {
  using Verdict = DoneCheck::Verdict;
  DoneCheck check;
  const bool holdsSn = box.heldSn && !box.heldSn->empty();
  check.name = holdsSn ? *box.heldSn : box.serial;
  if (!box.serial.empty() && memory.doneSerials.contains(box.serial)) {
    check.verdict = Verdict::kDone;
    return check;
  }
  if (!box.serial.empty() && memory.failedSerials.contains(box.serial)) {
    check.verdict = Verdict::kFailedEarlier;
    return check;
  }
  if (ledger == nullptr || !keyIsSn || !holdsSn) return check;
  std::string why;
  const auto state = ledger->StateOf(*box.heldSn, why);
  if (!why.empty()) {
    check.verdict = Verdict::kLedgerFailed;
    check.why = why;
  } else if (state == RowState::kFailed && memory.retry && hasRow) {
    // A second try needs both --retry and the row in this CSV; lacking either, a failed row falls
    // to the next branch and counts as done.
    check.verdict = Verdict::kRetryOwnRow;
    check.key = *box.heldSn;
  } else if (state == RowState::kSpent || state == RowState::kFailed) {
    check.verdict = Verdict::kDone;
  }
  return check;
}

}  // namespace qx740::provision
