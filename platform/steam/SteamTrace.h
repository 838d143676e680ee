// The simulator's trace: one line per call into the library, appended to the file named by
// QM_STEAM_TRACE (no trace when it is unset or empty).
//
// Contract: async-signal-safe, so that the crash guard may call into the library from a fault
// handler: no allocation, no locks, no stdio, errno (and on Windows the last error) preserved. The
// file is opened for appending (O_APPEND; on Windows under an exclusive lock of a byte far past
// the end, held for the one write), written with one write and closed for every line, so that
// threads and child processes sharing one trace file never interleave or lose lines. Failures to
// write are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace steamsim {

class TraceLine {
  public:
    explicit TraceLine(const char* call);

    // Caller-supplied text (a version text, say): control characters become '?', so one call
    // stays one line; a null pointer reads "(null)".
    TraceLine& Text(const char* text);
    TraceLine& Number(std::uint64_t value);

    // Appends the line and a newline to the trace file. Text beyond the line's fixed capacity is
    // cut off.
    void Write() const;

  private:
    void Put(char c);

    char m_text[256];
    std::size_t m_length = 0;
};

// A note for the person who set the simulator up (a malformed setting, say), on stderr and in the
// trace. Same safety as TraceLine.
void Warn(const char* message);

}  // namespace steamsim
