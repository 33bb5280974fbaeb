// Linked into a test copy of vorla: the system refuses every timer, as it
// does once it has none left to give.
#include <windows.h>

#include "winui/forms.h"

namespace {

bool Refused(HWND, UINT_PTR, UINT) {
    return false;
}

// Before WinMain: the seam is a plain pointer, set before any code runs.
const bool refusing = (winui::TTimer::SetSystemTimer = Refused, true);

}  // namespace
