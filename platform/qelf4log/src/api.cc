// api.cc - the exported entry points of libqelf4log.so. No exception leaves them: record
// formatting allocates, and a failed allocation only loses that record.
#include "qelf4log.h"

#include "levels.h"
#include "record.h"
#include "sink.h"

#include <ctime>

#include <unistd.h>

// Answers whether a level is recorded, and turns one trace call into one written line. Both entry
// points take the same process-wide settings, loaded by whichever is called first. A trace call
// then passes from the level mask through a RecordFields, which only borrows the caller's strings,
// to the formatter and on to the settings' descriptor.
extern "C" int32_t qelf_isTraceEnabledFor(uint32_t level) {
    return qelf4log::LevelInMask(qelf4log::CurrentSettings().levelMask, level) ? 1 : 0;
}

extern "C" int32_t qelf_trace(uint32_t level, const char *component, int32_t /*flags*/,
                              const char *function, const char *source, int32_t line,
                              int32_t textLimit, const char *text) {
    try {
        const qelf4log::Settings &settings = qelf4log::CurrentSettings();
        if (!qelf4log::LevelInMask(settings.levelMask, level)) return 1;
        qelf4log::RecordFields fields;
        clock_gettime(CLOCK_REALTIME, &fields.when);
        // Asked for at each record, so a forked child that inherited the loaded settings still
        // reports its own id.
        fields.pid = static_cast<long>(::getpid());
        fields.level = level;
        fields.component = component;
        fields.function = function;
        fields.source = source;
        fields.line = line;
        fields.textLimit = textLimit;
        fields.text = text;
        return qelf4log::WriteRecord(settings.fd, qelf4log::FormatRecord(fields)) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
