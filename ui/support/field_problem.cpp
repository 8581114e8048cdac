#include "ui/support/field_problem.h"

#include "support/field_limits.h"
#include "ui/support/messages.h"

namespace qx740 {

void ShowFieldProblem(const FieldProblem& problem) {
  ShowMessage(TooLongMessage(QString::fromLatin1(problem.field->name),
                             static_cast<int>(problem.field->width)));
}

}  // namespace qx740
