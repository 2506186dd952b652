// sink.h - the process-wide trace settings and the descriptor records go to.
//
// The settings are read from the environment once, on the first call of either exported
// function; later changes of the environment are not seen (tests call ResetForTests).
#pragma once

#include <cstdint>
#include <string_view>

namespace qelf4log {

struct Settings {
    uint32_t levelMask = 0;
    int fd = 2;  // standard error unless a file was opened
};

// The settings, read from the environment on first use. Thread-safe.
const Settings &CurrentSettings();

// Appends one record with a single write() (retried only for what an interrupted or short
// write left over). Returns false when the record could not be written completely.
bool WriteRecord(int fd, std::string_view record);

// Forgets the settings (closing a file this library opened), so the next call reads the
// environment again. Not exported from the shared library; for tests only, and never while
// other threads trace.
void ResetForTests();

}  // namespace qelf4log
