#pragma once

namespace qel {

// Brings the core services up: the data folder (0700, created with its
// missing parents), logging, VISA (its absence only means no SCPI
// instruments), and the graphics layer when loadGraphics is set. Stops at the
// first Error: an uncreatable data folder throws before any log file is
// opened; a graphics layer without OpenGL 4.3 throws after logging runs.
// Expects QELLIB's I/O context to run already.
void InitCore(bool loadGraphics);

// The program's start-up of the core: QELLIB's I/O context, then InitCore.
// When InitCore throws, VISA and the context are released again before the
// Error leaves; the logs stay up so that the shell can report it.
void StartCore(bool loadGraphics);

// The matching shutdown: VISA sessions and library, the logs, then QELLIB's
// I/O context. Threads never joined may still log afterwards; their entries
// are dropped.
void ShutdownCore();

// The same for a process that ends right after it: VISA sessions and
// library, then the logs. QELLIB's I/O context is left running, since its
// workers may be in the middle of a probe of the device loader, and waiting
// for them would hold the closing window for seconds.
void ShutdownCoreForExit();

} // namespace qel
