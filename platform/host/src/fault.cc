// fault.cc - the one place where host operations are made to fail on purpose, for tests.
//
// Rules come from QelHostFaultSet or, once per process, from the QEL_HOST_FAULT environment
// variable ("Operation:n:status,..."), so that child processes can be driven too.
#include "fault.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "qelhost_fault.h"

namespace qelhost {
namespace {

struct Rule {
  std::string operation;
  uint64_t failAt = 0;  // the call number (from 1) that fails
  uint64_t calls = 0;   // calls counted since the rule was set
  uint32_t status = 0;
};

struct FaultState {
  std::mutex mutex;
  bool environmentRead = false;
  std::vector<Rule> rules;
  uint32_t fired = 0;
  std::string lastFailed;  // the operation the latest fired rule failed
};

FaultState& State() {
  static FaultState* state = new FaultState;  // never destroyed: used from destructors too
  return *state;
}

void SetRuleLocked(FaultState& s, const std::string& operation, uint64_t n, uint32_t status) {
  for (auto it = s.rules.begin(); it != s.rules.end(); ++it) {
    if (it->operation == operation) {
      s.rules.erase(it);
      break;
    }
  }
  if (n != 0 && status != 0) s.rules.push_back(Rule{operation, n, 0, status});
}

bool ParseNumber(const std::string& text, uint64_t* out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

void ReadEnvironmentLocked(FaultState& s) {
  if (s.environmentRead) return;
  s.environmentRead = true;
  const char* env = std::getenv("QEL_HOST_FAULT");
  if (env == nullptr) return;
  std::string all(env);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string rule = all.substr(start, end - start);
    size_t c1 = rule.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : rule.find(':', c1 + 1);
    uint64_t n = 0, status = 0;
    if (c2 != std::string::npos && c1 > 0 && ParseNumber(rule.substr(c1 + 1, c2 - c1 - 1), &n) &&
        ParseNumber(rule.substr(c2 + 1), &status) && status <= 0xFFFFFFFFu) {
      SetRuleLocked(s, rule.substr(0, c1), n, static_cast<uint32_t>(status));
    }
    start = end + 1;
  }
}

}  // namespace

uint32_t FaultCheck(const char* operation) {
  FaultState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ReadEnvironmentLocked(s);
  // A call counts for the rule of its own name and for a "*" rule alike; every matching rule
  // counts it, so that the two kinds stay independent, and the first one due fails it.
  auto due = s.rules.end();
  for (auto it = s.rules.begin(); it != s.rules.end(); ++it) {
    if (it->operation != operation && it->operation != "*") continue;
    if (++it->calls == it->failAt && due == s.rules.end()) due = it;
  }
  if (due == s.rules.end()) return 0;
  uint32_t status = due->status;
  s.rules.erase(due);  // one failure per rule
  ++s.fired;
  s.lastFailed = operation;
  return status;
}

}  // namespace qelhost

extern "C" void QelHostFaultSet(const char* operation, uint32_t n, uint32_t status) {
  if (operation == nullptr) return;
  qelhost::FaultState& s = qelhost::State();
  std::lock_guard<std::mutex> lock(s.mutex);
  qelhost::ReadEnvironmentLocked(s);  // so a later first read cannot override this rule
  qelhost::SetRuleLocked(s, operation, n, status);
}

extern "C" void QelHostFaultClear(void) {
  qelhost::FaultState& s = qelhost::State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.environmentRead = true;
  s.rules.clear();
  s.fired = 0;
  s.lastFailed.clear();
}

extern "C" uint32_t QelHostFaultLastOperation(char* buffer, uint32_t size) {
  qelhost::FaultState& s = qelhost::State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (buffer == nullptr || size == 0) return 0;
  const size_t n = s.lastFailed.size() < size - 1 ? s.lastFailed.size() : size - 1;
  std::memcpy(buffer, s.lastFailed.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

extern "C" uint32_t QelHostFaultFired(void) {
  qelhost::FaultState& s = qelhost::State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.fired;
}
