#pragma once
// `apply --each`: the operator's loop. Boxes are served as they appear on
// the link, each by a worker process, up to --jobs at once; the terminal
// shows a status line per box being served, finished boxes scroll above.

#include <memory>

#include "cli/apply_inputs.h"
#include "cli/apply_options.h"
#include "cli/context.h"
#include "provision/ledger.h"

namespace qx740::cli {

// ledger: the run's own connection (or none); replaced by a new one when
// the database went away and came back.
void RunEach(const Context& context, const ApplyOptions& options, const ApplyInputs& inputs,
             std::unique_ptr<provision::Ledger>& ledger);

}  // namespace qx740::cli
