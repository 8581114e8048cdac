#pragma once
// `apply --each`: the operator's loop. Boxes are served as they appear on
// the link, each by a worker process, up to --jobs at once; the terminal
// shows a status line per box being served, finished boxes scroll above.

#include "cli/apply_inputs.h"
#include "cli/apply_options.h"
#include "cli/context.h"
#include "provision/ledger.h"

namespace qx740::cli {

void RunEach(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs,
             provision::Ledger* ledger);

}  // namespace qx740::cli
