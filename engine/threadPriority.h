// The priority of the worker threads: by default the lowest the system gives
// without privileges, so that a search takes only what nothing else wants.
#pragma once

/// `low`: the workers yield to everything else; `normal`: they keep the priority they start with.
enum class WorkerPriority { low, normal };

/// Lowers the calling thread, and no other, to the lowest priority it may take
/// without privileges; false if the system refused, the thread's priority unchanged.
bool lowerThisThread();

/// When the process leads a session of its own (started by setsid or a service
/// manager), lowers that session's share of the processors against other
/// sessions', which Linux gives out before it looks at any thread's priority;
/// nothing otherwise, so that a terminal's shell and what it starts later keep theirs.
void lowerOwnSession();
