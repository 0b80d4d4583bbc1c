#pragma once

namespace foundation {

// Called by a compatibility checker's browse or identity callback, on the thread it runs on, whose
// request got no answer at all (the device silent, its link gone): the refresh under way asks
// nothing more.
void TellCompatRequestUnanswered();

}  // namespace foundation
