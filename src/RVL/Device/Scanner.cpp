/*
 * Default progress: false without a state, otherwise the state's own answer.
 */
#include "RVL/Device/Scanner.h"

#include "RVL/Device/ScannerState.h"

namespace qel {

bool Scanner::GetProgress(float& progress)
{
    ScannerState* state = GetState();
    return state != nullptr && state->GetProgress(progress);
}

} // namespace qel
