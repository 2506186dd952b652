// notes_fault_probe.h - the name of the Notes call the stand-in's fault switch failed last, as
// seen by the test program's pass-through of the switch (notes_fault_probe.cc).
#pragma once

#include <cstdint>
#include <string>

namespace sweep {

// "" when no call was failed since the last NotesFaultForgetOperation, or when the stand-in
// does not route its checks through the program's pass-through.
std::string NotesFaultLastOperation();
void NotesFaultForgetOperation();

}  // namespace sweep
