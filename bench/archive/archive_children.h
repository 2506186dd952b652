// archive_children.h - the measured runs of the archive benchmark that use the library. Each
// runs in a child process of its own (the benchmark program again, started with "--child"),
// so that every run starts the library afresh like a tool would and its timings are not
// disturbed by the parent's state. A child writes its outcome into a result file:
//   line 1   "ok" or "fail <what failed>"
//   then     the run's values, one record per line (see each run below).
#pragma once

#include <string>
#include <vector>

namespace qelbench {

// Runs the child named by argv[2] (argv[1] is "--child"); the process's exit code.
//   store-set    <result> <folder> <list-file>            "<note ID> <open> <data>" per file:
//                qelDfStoreDoc alone, the data calls with the save
//   retrieve-set <result> <folder> <id-file> <out-dir>    "<data segments> <open> <seconds>"
//                per document: qelDfRetrieveDoc alone, the whole retrieve into its file
//   growth       <result> <folder> <count> <source>       "<k> <seconds> <open> <data>" per
//                document: the whole store, qelDfStoreDoc alone, the data calls with the save
//   folders      <result> <count>                         "<folder ID> <seconds>" per folder
//   list-folders <result> <portion>                       "<seconds> <listed>"
//   list-docs    <result> <folder> <portion>              "<seconds> <listed> <blocks>"
int childMain(int argc, char** argv);

// What a child reported: whether it succeeded, why not, and its value lines.
struct ChildReport {
    bool ok = false;
    std::string error;
    std::vector<std::string> lines;
    double wallSeconds = -1;  // from start to exit of the child, measured by the parent
    double cpuSeconds = -1;   // processor time the child used
    long peakKb = -1;         // the child's peak resident size
};

// Runs this program again as a child with the arguments after "--child <run> <result>".
ChildReport runChild(const std::string& self, const std::string& run, const std::string& resultFile,
                     const std::vector<std::string>& arguments);

}  // namespace qelbench
