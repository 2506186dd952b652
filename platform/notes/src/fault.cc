// fault.cc - test-only fault injection: the N-th call of a named operation fails.
//
// Rules come from NotesFaultSet or, once per process, from QEL_NOTES_FAULT. A forked child
// inherits its parent's rules and counts.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inotes_fault.h"

namespace {

// Makes chosen calls fail on purpose by keeping a list of countdown rules for the whole process.
// NotesFaultCheck is given an operation's name, counts down the rules that match it and returns
// the status of one that runs out, or 0 to let the call go on. Rules set by a caller and rules
// parsed from text both enter through addRule, and the environment's rules are loaded before the
// first set, load or check, unless a reset came earlier.
struct Rule {
    std::string operation;  // "*" matches every operation
    uint32_t remaining;     // calls still to pass before this one fails (1 = the next call)
    uint16_t status;
};

struct FaultState {
    std::vector<Rule> rules;
    uint32_t fired = 0;
    bool environmentRead = false;
};

constexpr size_t kMaxRules = 64;

// Allocated once and never freed, so checks made from destructors at process exit still find it.
FaultState& state() {
    static FaultState* s = new FaultState;
    return *s;
}

void addRule(const std::string& op, uint32_t nth, uint16_t status) {
    FaultState& s = state();
    if (op.empty()) {
        return;
    }
    // Zero cancels instead of adding, so a stored rule starts with remaining of at least 1 and its
    // countdown cannot wrap. The name is compared literally: cancelling "*" leaves the rules of
    // named operations in place.
    if (nth == 0 || status == 0) {
        std::erase_if(s.rules, [&](const Rule& r) { return r.operation == op; });
        return;
    }
    if (s.rules.size() < kMaxRules) {
        s.rules.push_back(Rule{op, nth, status});
    }
}

// "Name:N:Status;..." - malformed rules are skipped.
uint32_t loadRules(const char* text) {
    uint32_t added = 0;
    std::string all(text);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string rule = all.substr(pos, end - pos);
        pos = end + 1;
        size_t c1 = rule.find(':');
        size_t c2 = c1 == std::string::npos ? c1 : rule.find(':', c1 + 1);
        // Both colons are needed: "A:2:0x10" gives name A, call 2, status 16. The empty piece
        // after a closing ';' ends here too.
        if (c2 == std::string::npos) {
            continue;
        }
        std::string name = rule.substr(0, c1);
        std::string nth = rule.substr(c1 + 1, c2 - c1 - 1);
        std::string st = rule.substr(c2 + 1);
        char* e1 = nullptr;
        char* e2 = nullptr;
        unsigned long n = std::strtoul(nth.c_str(), &e1, 10);
        // Base 0 lets the status be written in hex or decimal, while the call number is decimal
        // only.
        unsigned long v = std::strtoul(st.c_str(), &e2, 0);
        if (nth.empty() || st.empty() || *e1 != '\0' || *e2 != '\0' || n > 0xFFFFFFFFul ||
            v > 0xFFFFul) {
            continue;
        }
        if (name.empty() || n == 0 || v == 0) {
            continue;
        }
        addRule(name, static_cast<uint32_t>(n), static_cast<uint16_t>(v));
        ++added;
    }
    return added;
}

void readEnvironment() {
    FaultState& s = state();
    if (s.environmentRead) {
        return;
    }
    s.environmentRead = true;
    if (const char* env = std::getenv("QEL_NOTES_FAULT")) {
        loadRules(env);
    }
}

}  // namespace

extern "C" {

void NotesFaultSet(const char* operation, uint32_t nth, uint16_t status) {
    // Loading the environment first lets an nth of 0 cancel its rules too.
    readEnvironment();
    if (operation) {
        addRule(operation, nth, status);
    }
}

uint32_t NotesFaultLoad(const char* rules) {
    readEnvironment();
    return rules ? loadRules(rules) : 0;
}

void NotesFaultReset(void) {
    FaultState& s = state();
    s.environmentRead = true;  // a reset also drops the environment's rules for good
    s.rules.clear();
    s.fired = 0;
}

uint32_t NotesFaultFired(void) { return state().fired; }

int NotesFaultArmed(void) {
    readEnvironment();
    return state().rules.empty() ? 0 : 1;
}

uint16_t NotesFaultCheck(const char* operation) {
    readEnvironment();
    FaultState& s = state();
    if (s.rules.empty() || !operation) {
        return 0;
    }
    uint16_t result = 0;
    for (auto it = s.rules.begin(); it != s.rules.end();) {
        if (it->operation == "*" || it->operation == operation) {
            if (--it->remaining == 0) {
                // When several rules run out on the same call, the earliest in the list gives the
                // status; the others are used up as well, and fired grows by one.
                if (result == 0) {
                    result = it->status;
                }
                it = s.rules.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (result != 0) {
        ++s.fired;
    }
    return result;
}

}  // extern "C"
