// The stop as a descriptor, for waits that poll descriptors anyway.
#pragma once

namespace velto::signin::detail {

// An eventfd that becomes readable, and stays so, once the sign-in work is
// stopped; -1 when none could be made (the caller then polls the flag).
int signin_work_stop_fd();

}  // namespace velto::signin::detail
